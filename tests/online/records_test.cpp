#include <gtest/gtest.h>

#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/json/writer.hpp"
#include "core/online/cloud_records.hpp"
#include "online/frames.hpp"
#include "online/inbox.hpp"
#include "online/menu_upload.hpp"

namespace kelpo::online {
namespace {

namespace json = core::json;
using namespace core::online;

TEST(LinkRecord, IsWrittenCompactInItsOwnOrderAndReadsBack) {
  const Link link{"https://online.example.com", Restaurant{7, "Casa"}, "private-hub.7",
                  Reverb{"app-key", "ws.example.com", 443, "https"}};
  const std::string text = json::write(link);
  EXPECT_EQ(text, R"({"cloudUrl":"https://online.example.com","restaurant":{"id":7,"name":"Casa"},)"
                  R"("channel":"private-hub.7","reverb":{"key":"app-key","host":"ws.example.com",)"
                  R"("port":443,"scheme":"https"}})");
  auto back = json::read<Link>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, link);
}

TEST(ServiceRecords, WidthsAndShapesAreChecked) {
  struct Case {
    std::string text;
    bool reads;
  };
  const std::vector<Case> reverbs = {
      {R"({"key":"k","host":"h","port":65535,"scheme":"https"})", true},
      {R"({"key":"k","host":"h","port":65536,"scheme":"https"})", false},
      {R"({"key":"k","host":"h","port":-1,"scheme":"https"})", false},
      {R"({"key":"k","host":"h","port":6001.0,"scheme":"https"})", false},
      {R"({"key":"k","host":"h","port":"6001","scheme":"https"})", false},
      {R"({"key":"k","host":"h","port":1,"scheme":"https","extra":[1]})", true},
      {R"({"key":"k","key":"k","host":"h","port":1,"scheme":"https"})", false},
      {R"(["k","h",6001,"https"])", true},
      {R"({"key":"k","host":"h","port":1,"scheme":"https"} x)", false},
  };
  for (const auto& c : reverbs)
    EXPECT_EQ(json::read<Reverb>(c.text).has_value(), c.reads) << c.text;

  const std::vector<Case> restaurants = {
      {R"({"id":9223372036854775807,"name":"n"})", true},
      {R"({"id":9223372036854775808,"name":"n"})", false},
      {R"({"id":"7","name":"n"})", false},
  };
  for (const auto& c : restaurants)
    EXPECT_EQ(json::read<Restaurant>(c.text).has_value(), c.reads) << c.text;

  auto negative_expiry = json::read<Started>(
      R"({"deviceCode":"d","userCode":"u","verifyUrl":"v","interval":5,"expiresIn":-5})");
  ASSERT_TRUE(negative_expiry);
  EXPECT_EQ(negative_expiry->expires_in, -5);
  EXPECT_EQ(negative_expiry->interval, 5u);
  EXPECT_FALSE(json::read<Started>(
      R"({"deviceCode":"d","userCode":"u","verifyUrl":"v","interval":-1,"expiresIn":5})"));
}

TEST(MessageRecord, ReadsByTheInboxRules) {
  auto plain = json::read<Message>(R"({"id":"m1","type":"menu.resync"})");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->payload.is_null());
  auto any_payload = json::read<Message>(R"({"id":"m1","type":"t","payload":[1,"x"],"at":5})");
  ASSERT_TRUE(any_payload);
  EXPECT_EQ(json::to_compact(any_payload->payload), R"([1,"x"])");
  auto two = json::read<Message>(R"(["m1","t"])");
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->payload.is_null());

  struct Refusal {
    std::string text;
    std::string message;
  };
  const std::vector<Refusal> refused = {
      {R"({"type":"t"})", "missing field `id`"},
      {R"({})", "missing field `id`"},
      {R"({"id":"m1"})", "missing field `type`"},
      {R"({"id":"m1","type":null})", "invalid type: null, expected a string"},
      {R"({"id":"m1","type":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","id":"b","type":"t"})", "duplicate field `id`"},
      {R"(["m1"])", "invalid length 1, expected struct Message with 3 elements"},
  };
  for (const auto& r : refused) {
    auto read = json::read<Message>(r.text);
    ASSERT_FALSE(read) << r.text;
    EXPECT_NE(read.error().text().find(r.message), std::string::npos)
        << r.text << " gave " << read.error().text();
  }
}

// The inbox keeps each element as the text that came, so one that does not read hides none of
// the others and a kept one is the service's bytes, not a rewriting of them.
TEST(InboxReading, EachElementIsKeptAsItsOwnText) {
  const std::string text =
      R"({"messages":[{"id":"1","type":"a"}, {"type":"b","id":"2"},7,)"
      R"({"id":"3","type":"c","payload":{"n":99999999999999999999,"x":1e2}}]})";
  auto inbox = json::read<Inbox>(text);
  ASSERT_TRUE(inbox) << inbox.error().text();
  std::vector<std::string> texts;
  for (const auto& m : inbox->messages) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       R"({"id":"1","type":"a"})", R"({"type":"b","id":"2"})", "7",
                       R"({"id":"3","type":"c","payload":{"n":99999999999999999999,"x":1e2}})"}));
  // An element that is not JSON fails the whole answer, as any broken answer does.
  EXPECT_FALSE(json::read<Inbox>(R"({"messages":[{"id":"1",]})"));
}

// A message that does not read says why and, when it names itself by a text id, which one, so
// that it can be kept and acknowledged; an id given twice over is kept under both and
// acknowledged under neither.
TEST(InboxReading, AnUnreadableMessageKeepsItsIdWhenItHasOne) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
    std::string reason;
    bool acknowledge = true;
  };
  const Case cases[] = {
      {R"({"id":"2"})", "2", "type is missing"},
      {R"({"id":"2","type":5})", "2", "type is not text"},
      {R"({"id":"2","type":null})", "2", "type is empty"},
      {R"({"id":"2","type":"a","type":"b"})", "2", "type is given twice"},
      {R"({"id":"2","id":"3","type":"a"})", "2, 3", "id is given twice", false},
      {R"({"id":"2","type":"a","id":7})", "2, 7", "id is given twice", false},
      {R"({"id":"2","type":"a","id":"2"})", "2", "id is given twice"},
      {R"({"id":"2","type":"a","payload":[1e400]})", "2",
       "payload holds a number too large to read"},
      {R"({"id":"2","type":-1e400})", "2", "type holds a number too large to read"},
      {R"({"id":5,"type":"a"})", std::nullopt, "id is not text"},
      {"7", std::nullopt, "the message does not have the form the hub reads"},
      {R"(["2"])", std::nullopt, "the message does not have the form the hub reads"},
      {R"({"id":"2","type":)", std::nullopt, "the message is not valid JSON"},
      {R"({"id":"2","type":"a","n":1e})", std::nullopt, "the message is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto read = read_message(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().id, c.id) << c.text;
    EXPECT_EQ(read.error().acknowledge, c.acknowledge) << c.text;
    EXPECT_EQ(read.error().reason.text, "unreadable message: " + c.reason) << c.text;
  }
  auto good = read_message(R"({"id":"1","type":"a","payload":{"x":1}})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->id, "1");
  EXPECT_EQ(json::to_compact(good->payload), R"({"x":1})");
}

TEST(IncomingOrderRecord, ReadsWithItsDefaultsAndRefusals) {
  auto order = json::read_json<IncomingOrder>(*json::parse(
      R"({"id":"o1","number":-3,"customer":{"name":"Ana","phone":"","email":"a@x"},)"
      R"("lines":[{"productId":"p1","quantity":2}],"totalCents":500,"pickupAt":null,"note":"x"})"));
  ASSERT_TRUE(order) << order.error().text();
  EXPECT_EQ(order->prep_minutes, 20);
  EXPECT_EQ(order->number, -3);
  EXPECT_EQ(order->pickup_at, std::nullopt);
  EXPECT_EQ(order->notes, std::nullopt);
  ASSERT_EQ(order->lines.size(), 1u);
  EXPECT_EQ(order->lines[0].name, std::nullopt);

  auto array_form = json::read_json<IncomingOrder>(
      *json::parse(R"(["o1",1,["n","p","e"],null,null,[],100,null])"));
  ASSERT_TRUE(array_form) << array_form.error().text();
  EXPECT_EQ(array_form->prep_minutes, 20);

  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"(null)", "expected struct IncomingOrder"},
      {R"(["o1",1,["n","p","e"],null,null,[],100,null,20,5])", "invalid length 10"},
      {R"({"number":1,"customer":{"name":"n","phone":"p","email":"e"},"lines":[]})",
       "missing field `id`"},
      {R"({"id":"o","customer":{"name":"n","phone":"p","email":"e"}})", "missing field `number`"},
      {R"({"id":"o","number":1,"customer":{"name":"n","phone":null,"email":"e"},"lines":[],)"
       R"("totalCents":1})",
       "invalid type: null"},
      {R"({"id":"o","number":7.0,"customer":{"name":"n","phone":"p","email":"e"},"lines":[],)"
       R"("totalCents":1})",
       "invalid type"},
      {R"({"id":"o","number":1,"customer":{"name":"n","phone":"p","email":"e"},"lines":null,)"
       R"("totalCents":1})",
       "expected a sequence"},
      {R"({"id":"o","number":1,"customer":{"name":"n","phone":"p","email":"e"},"lines":[],)"
       R"("totalCents":1,"prepMinutes":null})",
       "invalid type: null"},
  };
  for (const auto& [text, message] : refused) {
    auto read = json::read_json<IncomingOrder>(*json::parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().text().find(message), std::string::npos)
        << text << " gave " << read.error().text();
  }
}

TEST(Frames, IncomingFramesAndTheirPayloads) {
  auto as_object = read_frame(
      R"({"event":"pusher:connection_established","data":{"socket_id":"1.2","activity_timeout":120}})");
  auto as_text = read_frame(
      R"({"event":"pusher:connection_established","data":"{\"socket_id\":\"1.2\",\"activity_timeout\":120}"})");
  ASSERT_TRUE(as_object);
  ASSERT_TRUE(as_text);
  EXPECT_EQ(frame_payload(*as_object), frame_payload(*as_text));
  EXPECT_EQ(activity_period(frame_payload(*as_text)), std::chrono::seconds(120));

  auto not_json = read_frame(R"({"event":"pusher:error","data":"{not json"})");
  ASSERT_TRUE(not_json);
  EXPECT_TRUE(frame_payload(*not_json).is_null());

  EXPECT_FALSE(read_frame(R"({"data":{}})"));
  EXPECT_FALSE(read_frame(R"({"event":"a","event":"b"})"));
  EXPECT_FALSE(read_frame("not json"));
  auto extra = read_frame(R"({"event":"message","channel":"c","other":1})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->channel, "c");
}

TEST(Frames, TheAnnouncedActivityPeriodIsClamped) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {R"({"activity_timeout":0})", 10},
      {R"({"activity_timeout":5})", 10},
      {R"({"activity_timeout":60})", 60},
      {R"({"activity_timeout":121})", 120},
      {R"({"activity_timeout":500})", 120},
      {R"({"activity_timeout":"60"})", std::nullopt},
      {R"({"activity_timeout":60.5})", std::nullopt},
      {R"({"activity_timeout":-1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) {
    auto period = activity_period(*json::parse(text));
    if (seconds) {
      EXPECT_EQ(period, std::chrono::seconds(*seconds)) << text;
    } else {
      EXPECT_EQ(period, std::nullopt) << text;
    }
  }
}

TEST(Frames, OutgoingFramesAreCompactWithDataFirst) {
  EXPECT_EQ(
      subscribe_frame("app-key:abc", "private-hub.7"),
      R"({"data":{"auth":"app-key:abc","channel":"private-hub.7"},"event":"pusher:subscribe"})");
  EXPECT_EQ(ping_frame(), R"({"data":{},"event":"pusher:ping"})");
  EXPECT_EQ(pong_frame(), R"({"data":{},"event":"pusher:pong"})");
}

TEST(PhotosSent, ReadsOnlyAnObjectOfIntegers) {
  EXPECT_EQ(read_photos_sent(std::nullopt), PhotosSent{});
  EXPECT_EQ(read_photos_sent(R"({"b":2,"a":1})"), (PhotosSent{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(read_photos_sent(R"({"a":1,"b":"2"})"), PhotosSent{});
  EXPECT_EQ(read_photos_sent(R"([1])"), PhotosSent{});
  EXPECT_EQ(read_photos_sent("nonsense"), PhotosSent{});
  EXPECT_EQ(write_photos_sent({{"b", 2}, {"a", 1}}), R"({"a":1,"b":2})");
  EXPECT_EQ(write_photos_sent({}), "{}");
}

}  // namespace
}  // namespace kelpo::online
