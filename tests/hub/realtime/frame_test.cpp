#include <gtest/gtest.h>

#include "core/json/value.hpp"

#include "hub/realtime/frame.hpp"

namespace kelpo::hub::realtime {
namespace {

TEST(RealtimeFrames, TopicFollowsTheEntityExactly) {
  const std::pair<const char*, const char*> cases[] = {{"order", "orders"},
                                                       {"payment", "orders"},
                                                       {"online_order", "orders"},
                                                       {"service_request", "service"},
                                                       {"device", "devices"},
                                                       {"cash_movement", "shifts"},
                                                       {"floor", "tables"},
                                                       {"station", "menu"},
                                                       {"ingredient_category", "inventory"},
                                                       {"staff", "staff"},
                                                       {"location", "system"},
                                                       {"settings", "system"},
                                                       {"printer", "system"},
                                                       {"Order", "system"},
                                                       {"", "system"}};
  for (const auto& [entity, topic] : cases) EXPECT_EQ(topic_of(entity), topic) << entity;
}

store::Event event(std::int64_t seq, std::string type, std::string entity, std::string payload) {
  store::Event e;
  e.seq = seq;
  e.id = "row-id";
  e.type = std::move(type);
  e.entity = std::move(entity);
  e.entity_id = "o-1";
  e.payload = *core::json::parse(payload);
  e.device_id = "dev";
  e.created_at = 1700000000123;
  return e;
}

TEST(RealtimeFrames, FullFrameIsCompactSortedAndBuiltOnce) {
  const auto frame = event_frame(event(42, "order.paid", "order", R"({"z":1,"a":{"y":2,"b":3}})"));
  EXPECT_EQ(
      *frame.json,
      R"({"alert":null,"data":{"a":{"b":3,"y":2},"z":1},"entity":"order","event":"order.paid",)"
      R"("id":"o-1","seq":42,"topic":"orders","type":"event"})");
  EXPECT_EQ(frame.topic, "orders");
  EXPECT_EQ(frame.seq, 42);
  auto copy = frame;
  EXPECT_EQ(copy.json.get(), frame.json.get());  // the text is shared, not copied
}

TEST(RealtimeFrames, FrameCarriesTheAlertAndTheReducedFormDropsIt) {
  const auto frame = event_frame(
      event(7, "service_request.created", "service_request", R"({"kind":"bill","id":"r"})"));
  EXPECT_NE(frame.json->find(R"("alert":{"at":1700000000123,"items":[],"kind":"bill")"),
            std::string::npos);
  EXPECT_EQ(reduced_frame(frame),
            R"({"entity":"service_request","event":"service_request.created","id":"o-1",)"
            R"("seq":7,"topic":"service","type":"event"})");
}

}  // namespace
}  // namespace kelpo::hub::realtime
