#include <gtest/gtest.h>

#include "core/json/value.hpp"

#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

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
// follows to receive them.
TEST(RealtimeFrames, EveryCatalogueEntryHasTheEntityAndTopicTheStreamPromises) {
  struct Group {
    std::string_view topic;
    std::string_view entity;
    std::vector<std::string_view> types;
  };
  const Group groups[] = {
      {"orders",
       "order",
       {"order.created", "order.updated", "order.sent", "order.merged", "order.payment",
        "order.paid", "order.refunded", "order.voided", "kitchen.item_status"}},
      {"orders",
       "online_order",
       {"online_order.received", "online_order.updated", "online_order.not_sent"}},
      {"service",
       "service_request",
       {"service_request.created", "service_request.accepted", "service_request.dismissed",
        "service_request.sent"}},
      {"devices", "device", {"device.paired", "device.updated", "device.revoked"}},
      {"shifts", "shift", {"shift.opened", "shift.closed", "shift.cash_movement"}},
      {"tables", "area", {"area.created", "area.updated", "area.archived"}},
      {"tables",
       "table",
       {"table.created", "table.updated", "table.archived", "table.joined", "table.split"}},
      {"menu", "category", {"category.created", "category.updated", "category.archived"}},
      {"menu",
       "product",
       {"product.created", "product.updated", "product.archived", "product.availability"}},
      {"menu", "tax_rate", {"tax_rate.created", "tax_rate.updated", "tax_rate.archived"}},
      {"menu", "station", {"station.created", "station.updated", "station.archived"}},
      {"menu", "recipe", {"recipe.updated"}},
      {"inventory",
       "ingredient",
       {"ingredient.created", "ingredient.updated", "ingredient.archived", "inventory.updated",
        "inventory.low_stock"}},
      {"inventory",
       "ingredient_category",
       {"ingredient_category.created", "ingredient_category.updated",
        "ingredient_category.archived"}},
      {"staff", "staff", {"staff.created", "staff.updated", "staff.archived"}},
      {"system", "location", {"location.created"}},
      {"system", "setting", {"settings.updated"}},
      {"system", "settings", {"settings.inventory"}},
      {"system", "plugin", {"plugin.updated"}},
      {"system", "printer", {"printer.updated"}},
  };
  std::map<std::string_view, std::pair<std::string_view, std::string_view>> promised;
  for (const auto& group : groups) {
    for (const auto type : group.types) {
      ASSERT_TRUE(promised.emplace(type, std::pair{group.entity, group.topic}).second)
          << type << " is promised twice";
    }
  }

  std::set<std::string_view> listed;
  for (const auto& entry : store::event_catalogue()) {
    listed.insert(entry.text);
    const auto found = promised.find(entry.text);
    ASSERT_NE(found, promised.end()) << "not a promised event: " << entry.text;
    EXPECT_EQ(entry.entity, found->second.first) << entry.text;
    EXPECT_EQ(entry.topic, found->second.second) << entry.text;
    // A frame built from a row of that type carries the same topic.
    const auto frame =
        event_frame(event(1, std::string(entry.text), std::string(entry.entity), "{}"));
    EXPECT_EQ(frame.topic, found->second.second) << entry.text;
  }
  EXPECT_EQ(listed.size(), promised.size());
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
