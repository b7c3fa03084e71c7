#include <gtest/gtest.h>

#include "core/json/value.hpp"

#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "hub/realtime/frame.hpp"
#include "store/event_catalogue.hpp"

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

// The events the hub writes, each with the entity its rows carry and the topic a device
// follows to receive them. A type is named for its entity ("order.paid" is an order's), but for
// the few listed; the topic follows the entity alone.
TEST(RealtimeFrames, EveryCatalogueEntryHasTheEntityAndTopicTheStreamPromises) {
  const std::map<std::string_view, std::string_view> promised_topic = {
      {"order", "orders"},
      {"online_order", "orders"},
      {"service_request", "service"},
      {"device", "devices"},
      {"shift", "shifts"},
      {"area", "tables"},
      {"table", "tables"},
      {"category", "menu"},
      {"product", "menu"},
      {"tax_rate", "menu"},
      {"station", "menu"},
      {"recipe", "menu"},
      {"ingredient", "inventory"},
      {"ingredient_category", "inventory"},
      {"staff", "staff"},
      {"location", "system"},
      {"setting", "system"},
      {"settings", "system"},
      {"plugin", "system"},
      {"printer", "system"},
  };
  const std::map<std::string_view, std::string_view> named_otherwise = {
      {"kitchen.item_status", "order"},
      {"inventory.updated", "ingredient"},
      {"inventory.low_stock", "ingredient"},
      {"settings.updated", "setting"},
  };

  std::set<std::string_view> types;
  std::set<std::string_view> entities;
  for (const auto& entry : store::event_catalogue()) {
    SCOPED_TRACE(entry.text);
    EXPECT_TRUE(types.insert(entry.text).second) << "listed twice";
    const auto other = named_otherwise.find(entry.text);
    const std::string_view entity =
        other != named_otherwise.end() ? other->second : entry.text.substr(0, entry.text.find('.'));
    EXPECT_EQ(entry.entity, entity);
    entities.insert(entry.entity);
    const auto topic = promised_topic.find(entry.entity);
    ASSERT_NE(topic, promised_topic.end()) << "an entity the stream promises no topic";
    EXPECT_EQ(entry.topic, topic->second);
    // A frame built from a row of that type carries the same topic.
    const auto frame =
        event_frame(event(1, std::string(entry.text), std::string(entry.entity), "{}"));
    EXPECT_EQ(frame.topic, topic->second);
  }
  // Neither list names what the catalogue no longer writes.
  for (const auto& [type, entity] : named_otherwise) EXPECT_TRUE(types.contains(type)) << type;
  for (const auto& [entity, topic] : promised_topic) {
    EXPECT_TRUE(entities.contains(entity)) << entity;
  }
}

// Rows written before a type was renamed or retired keep streaming under their entity's topic.
TEST(RealtimeFrames, RowsTheCatalogueLacksTakeTheTopicOfTheirEntity) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"payment.recorded", "payment", "orders"},  // retired entity
      {"cash_movement.added", "cash_movement", "shifts"},
      {"floor.updated", "floor", "tables"},
      {"inventory.counted", "inventory", "inventory"},
      {"order.reopened", "order", "orders"},   // unknown type, known entity
      {"order.paid", "floor", "tables"},       // known type stored with another entity
      {"order.paid", "Order", "system"},       // entity compared exactly
      {"gadget.created", "gadget", "system"},  // neither type nor entity known
      {"", "", "system"},
  };
  for (const auto& [type, entity, topic] : cases) {
    const auto frame = event_frame(event(3, type, entity, "{}"));
    EXPECT_EQ(frame.topic, topic) << type << " / " << entity;
    EXPECT_NE(frame.json->find(std::string(R"("topic":")") + topic + '"'), std::string::npos)
        << type << " / " << entity;
  }
}

}  // namespace
}  // namespace kelpo::hub::realtime
