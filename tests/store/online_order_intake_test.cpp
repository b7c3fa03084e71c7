#include "store/online/online_order_intake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "store/online/online_order_accept.hpp"
#include "store/sale_fixture.hpp"

namespace kelpo::store {
namespace {

using Texts = std::vector<std::string>;
constexpr std::int64_t kNow = 1'800'000'000'000;

core::online::IncomingOrder incoming(const std::string& json) {
  auto order = core::json::read<core::online::IncomingOrder>(json);
  EXPECT_TRUE(order) << json;
  return order.value_or(core::online::IncomingOrder{});
}

// `extra` goes into the order object as it is (a leading comma included).
std::string order_json(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id +
         R"(","number":42,"customer":{"name":"Ana","phone":"555","email":"a@x"},)"
         R"("lines":[{"productId":"soup","quantity":2,"name":"Soup"},)"
         R"({"productId":"soup","quantity":1}],"totalCents":1350)" +
         extra + "}";
}

class OnlineOrderIntakeTest : public testing::SaleStoreTest {
 protected:
  void SetUp() override {
    SaleStoreTest::SetUp();
    add_product("soup", 450);
    exec(
        "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
        "('kitchen', 'Kitchen', 1, 1, 1)");
  }

  bool insert(const core::online::IncomingOrder& order, std::int64_t now = kNow) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto added = online_orders::insert_incoming(*tx, order, now);
    EXPECT_TRUE(added) << added.error().text();
    EXPECT_TRUE(tx->commit());
    return added.value_or(false);
  }
  bool cancel(const std::string& id, std::int64_t now = kNow) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto changed = online_orders::cancel_if_pending(*tx, id, now);
    EXPECT_TRUE(changed) << changed.error().text();
    EXPECT_TRUE(tx->commit());
    return changed.value_or(false);
  }
  std::string row(const std::string& id) {
    return scalar<std::string>(
        "SELECT number || ' ' || status || ' ' || customer_name || '/' || customer_phone || '/' ||"
        " customer_email || ' ' || COALESCE(pickup_at, '-') || ' ' || COALESCE(notes, '-') ||"
        " ' ' || total_cents || ' ' || placed_at || ' ' || received_at || ' ' || updated_at ||"
        " ' ' || prep_minutes FROM plugin_kelpo_online_order WHERE id = ?",
        id);
  }
};

// A new pre-order is stored pending with its alert event; the event carries the number as text
// and an empty name for a line the storefront sent without one.
TEST_F(OnlineOrderIntakeTest, ANewPreOrderIsStoredWithItsReceivedEvent) {
  const auto seq = last_seq();
  EXPECT_TRUE(
      insert(incoming(order_json("o1", R"(,"pickupAt":1800000900000,"notes":"no onion")"))));
  EXPECT_EQ(row("o1"),
            "42 pending Ana/555/a@x 1800000900000 no onion 1350 1800000000000 1800000000000 "
            "1800000000000 20");
  // A cart line without picks keeps `options` null (the register's default choices).
  EXPECT_EQ(scalar<std::string>("SELECT lines FROM plugin_kelpo_online_order WHERE id = 'o1'"),
            R"([{"productId":"soup","quantity":2,"sizeId":null,"options":null,"ingredients":[],)"
            R"("notes":null,"name":"Soup"},{"productId":"soup","quantity":1,"sizeId":null,)"
            R"("options":null,"ingredients":[],"notes":null,"name":null}])");
  EXPECT_EQ(events_after(seq), (Texts{"online_order.received:o1"}));
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'online_order.received'"),
            R"({"customerName":"Ana","id":"o1","items":[{"name":"Soup","quantity":2},)"
            R"({"name":"","quantity":1}],"number":"42","pickupAt":1800000900000,)"
            R"("totalCents":1350})");
}

// The preparation time the service announces is kept within 0..240 minutes, 20 when absent; the
// placing time falls back to the receiving time.
TEST_F(OnlineOrderIntakeTest, PreparationMinutesAndTimesFollowTheRules) {
  struct Case {
    std::string extra;
    std::string expected;
  };
  const Case cases[] = {
      {"", "- - 1350 1800000000000 1800000000000 1800000000000 20"},
      {R"(,"prepMinutes":-5)", "- - 1350 1800000000000 1800000000000 1800000000000 0"},
      {R"(,"prepMinutes":0)", "- - 1350 1800000000000 1800000000000 1800000000000 0"},
      {R"(,"prepMinutes":240)", "- - 1350 1800000000000 1800000000000 1800000000000 240"},
      {R"(,"prepMinutes":500,"placedAt":1799999999000,"pickupAt":null)",
       "- - 1350 1799999999000 1800000000000 1800000000000 240"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "p" + std::to_string(n++);
    EXPECT_TRUE(insert(incoming(order_json(id, c.extra))));
    EXPECT_EQ(row(id), "42 pending Ana/555/a@x " + c.expected) << c.extra;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'online_order.received'"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'online_order.received'"
                  " AND json_extract(payload, '$.pickupAt') IS NULL"),
            5);
}

// A repeated delivery never overwrites what staff did with the pre-order and adds no event.
TEST_F(OnlineOrderIntakeTest, ARepeatedDeliveryChangesNothing) {
  EXPECT_TRUE(insert(incoming(order_json("o1"))));
  const auto seq = last_seq();
  EXPECT_FALSE(insert(incoming(order_json("o1", R"(,"notes":"changed")")), kNow + 5));
  EXPECT_EQ(events_after(seq), Texts{});

  exec("UPDATE plugin_kelpo_online_order SET status = 'rejected', reject_reason = 'closed'");
  EXPECT_FALSE(insert(incoming(order_json("o1")), kNow + 9));
  EXPECT_EQ(row("o1"),
            "42 rejected Ana/555/a@x - - 1350 1800000000000 1800000000000 1800000000000 20");
  EXPECT_EQ(events_after(seq), Texts{});
}

// Only a pending pre-order is cancelled (with its event); an answered, cancelled or unknown one
// is left alone without an event.
TEST_F(OnlineOrderIntakeTest, ACancellationTakesOnlyAPendingPreOrder) {
  for (const char* id : {"pending", "accepted", "rejected", "cancelled"}) {
    EXPECT_TRUE(insert(incoming(order_json(id))));
    exec("UPDATE plugin_kelpo_online_order SET status = ? WHERE id = ?", std::string(id),
         std::string(id));
  }
  const auto seq = last_seq();
  EXPECT_TRUE(cancel("pending", kNow + 7));
  for (const char* id : {"accepted", "rejected", "cancelled", "nobody", ""}) {
    EXPECT_FALSE(cancel(id)) << id;
  }
  EXPECT_EQ(events_after(seq), (Texts{"online_order.updated:pending"}));
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'online_order.updated'"),
            R"({"id":"pending","status":"cancelled"})");
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(id || '=' || status || '@' || updated_at, ' ')"
                                " FROM (SELECT * FROM plugin_kelpo_online_order ORDER BY id)"),
            "accepted=accepted@1800000000000 cancelled=cancelled@1800000000000 "
            "pending=cancelled@1800000000007 rejected=rejected@1800000000000");
}

// Due means accepted with a register order, not yet sent, and a kitchen time at or before the
// cutoff; the earliest kitchen time comes first.
TEST_F(OnlineOrderIntakeTest, DueRowsAreTheUnsentAcceptedOnesByKitchenTime) {
  order("r1");
  order("r2");
  order("r3");
  struct Row {
    const char* id;
    const char* status;
    std::optional<std::string> order_id;
    std::optional<std::int64_t> kitchen_at;
    std::optional<std::int64_t> sent_at;
  };
  const Row rows[] = {
      {"late", "accepted", "r1", kNow + 60'000, std::nullopt},
      {"early", "accepted", "r2", kNow - 5, std::nullopt},
      {"after", "accepted", "r3", kNow + 60'001, std::nullopt},
      {"sent", "accepted", "r3", kNow, kNow},
      {"no-time", "accepted", "r3", std::nullopt, std::nullopt},
      {"pending", "pending", std::nullopt, kNow, std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(insert(incoming(order_json(r.id))));
    exec(
        "UPDATE plugin_kelpo_online_order SET status = ?, order_id = ?, kitchen_at = ?,"
        " kitchen_sent_at = ? WHERE id = ?",
        std::string(r.status), r.order_id, r.kitchen_at, r.sent_at, std::string(r.id));
  }
  auto connection = store().acquire();
  ASSERT_TRUE(connection);
  auto due = online_orders::due_for_kitchen(**connection, kNow + 60'000);
  ASSERT_TRUE(due) << due.error().text();
  EXPECT_EQ(*due, (std::vector<online_orders::DueForKitchen>{{"early", "r2"}, {"late", "r1"}}));

  auto of = online_orders::pre_order_of_order(**connection, "r2");
  ASSERT_TRUE(of);
  EXPECT_EQ(*of, std::optional<std::string>("early"));
  of = online_orders::pre_order_of_order(**connection, "walk-in");
  ASSERT_TRUE(of);
  EXPECT_EQ(*of, std::nullopt);
}

// The overall kitchen status of an order: none before a send, then new, preparing, ready.
TEST_F(OnlineOrderIntakeTest, KitchenStatusOfAnOrderFollowsItsItems) {
  order("r1");
  auto status = [&] {
    auto connection = store().acquire();
    auto read = online_orders::kitchen_status_of_order(**connection, "r1");
    EXPECT_TRUE(read);
    return read.value_or(std::nullopt).value_or("-");
  };
  item("a", "r1", "soup");
  item("b", "r1", "soup");
  EXPECT_EQ(status(), "-");
  exec("UPDATE order_item SET sent_at = 1, kitchen_status = 'new'");
  EXPECT_EQ(status(), "new");
  exec("UPDATE order_item SET kitchen_status = 'ready' WHERE id = 'a'");
  EXPECT_EQ(status(), "preparing");
  exec("UPDATE order_item SET kitchen_status = 'ready' WHERE id = 'b'");
  EXPECT_EQ(status(), "ready");
}

}  // namespace
}  // namespace kelpo::store
