#include "store/floor/floor.hpp"
#include "store/db/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "store/orders/order_list.hpp"
#include "store/orders/order_read.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store {
namespace {

using floor::FloorError;
using Texts = std::vector<std::string>;

constexpr std::int64_t kNow = 1'800'000'000'000;

struct OrderSeed {
  std::optional<std::int64_t> covers = std::nullopt;
  std::optional<std::string> notes = std::nullopt;
  std::int64_t paid_cents = 0;
  std::optional<std::string> discount_kind = std::nullopt;
  std::optional<std::int64_t> discount_value = std::nullopt;
  bool bill_printed = false;
  std::int64_t total_cents = 0;
};

struct LineSeed {
  std::int64_t subtotal = 100;
  std::int64_t sort = 0;
  std::int64_t tax_bp = 0;  // 0: untaxed
  std::optional<std::string> discount_kind = std::nullopt;
  std::optional<std::int64_t> discount_value = std::nullopt;
  std::optional<std::int64_t> sent_at = std::nullopt;
  std::optional<std::string> kitchen_status = std::nullopt;
  bool voided = false;
};

// A tax-exclusive location with one area ("main", tables t1..t4) and one product; orders and
// their lines are written as rows.
class FloorStoreTest : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    staff_ = add_staff("Ana", {.role = "waiter"});
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Casa', 'EUR', 2, 'UTC', 'en', 0, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
        "VALUES ('p', 'c', 'Dish', 100, 1, 1)");
    exec("INSERT INTO area (id, name, sort) VALUES ('main', 'Main', 0)");
    for (const char* t : {"t1", "t2", "t3", "t4"}) table(t, "main", t);
  }

  void table(const std::string& id, const std::string& area, const std::string& name,
             std::int64_t sort = 0) {
    exec("INSERT INTO dining_table (id, area_id, name, sort) VALUES (?, ?, ?, ?)", id, area, name,
         sort);
  }
  void order(const std::string& id, const std::string& number, const std::string& table_id,
             const OrderSeed& seed = {}) {
    exec(
        "INSERT INTO orders (id, number, type, status, table_id, covers, notes, staff_id, "
        "total_cents, paid_cents, discount_kind, discount_value, bill_printed_at, created_at, "
        "updated_at) VALUES (?, ?, 'dine_in', 'open', ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1)",
        id, number, table_id, seed.covers, seed.notes, staff_, seed.total_cents, seed.paid_cents,
        seed.discount_kind, seed.discount_value,
        seed.bill_printed ? std::optional<std::int64_t>(5) : std::nullopt);
  }
  void line(const std::string& id, const std::string& order_id, const LineSeed& seed = {}) {
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, tax_rate_id, tax_rate_bp, sort, sent_at, "
        "kitchen_status, voided_at, discount_kind, discount_value) "
        "VALUES (?, ?, 'p', ?, 1, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)",
        id, order_id, id, seed.subtotal, seed.subtotal,
        seed.tax_bp > 0 ? std::optional<std::string>("vat") : std::nullopt, seed.tax_bp, seed.sort,
        seed.sent_at, seed.kitchen_status,
        seed.voided ? std::optional<std::int64_t>(7) : std::nullopt, seed.discount_kind,
        seed.discount_value);
  }

  db::OwnedWriteTransaction begin() {
    auto tx = store().begin();
    EXPECT_TRUE(tx) << tx.error().text();
    return std::move(*tx);
  }
  floor::FloorResult<core::Table> join(const std::string& host, const std::string& guest) {
    auto tx = begin();
    auto joined = floor::join_tables(tx, host, guest, staff_, kNow);
    if (joined) {
      EXPECT_TRUE(tx.commit());
    }
    return joined;
  }
  core::Floor plan() {
    auto conn = store().acquire();
    auto read = floor::plan(conn->connection());
    EXPECT_TRUE(read) << read.error().text();
    return read ? *read : core::Floor{};
  }
  std::optional<std::string> joined_to(const std::string& id) {
    return scalar<std::optional<std::string>>("SELECT joined_to FROM dining_table WHERE id = ?",
                                              id);
  }
  Texts texts(std::string_view sql) {
    return store()
        .query(sql)
        .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
        .value();
  }
  Texts events() { return texts("SELECT type || ':' || entity_id FROM event ORDER BY seq"); }

  std::string staff_;
};

TEST_F(FloorStoreTest, PlanShowsEachTablesOrderBillAndKitchenProgress) {
  table("t0", "main", "Zed", -1);
  table("gone", "main", "Gone", -5);
  exec("UPDATE dining_table SET archived_at = 1 WHERE id = 'gone'");
  exec("INSERT INTO area (id, name, sort) VALUES ('terrace', 'Terrace', 0), ('old', 'Old', 0)");
  exec("UPDATE area SET archived_at = 1 WHERE id = 'old'");
  table("z", "terrace", "A", 0);
  order("o1", "12", "t1", {.bill_printed = true, .total_cents = 900});
  line("new", "o1", {.sent_at = 10, .kitchen_status = "new"});
  line("ready", "o1", {.sent_at = 10, .kitchen_status = "ready"});
  order("o2", "13", "t2");
  line("unsent", "o2");
  order("o3", "14", "t3");
  line("r1", "o3", {.sent_at = 10, .kitchen_status = "ready"});
  line("voided-new", "o3", {.sent_at = 10, .kitchen_status = "new", .voided = true});

  const core::Floor floor = plan();
  Texts areas;
  for (const auto& a : floor.areas) areas.push_back(a.name);
  EXPECT_EQ(areas, (Texts{"Main", "Terrace"}));  // equal sorts by name; archived left out
  Texts tables;
  for (const auto& t : floor.tables) {
    std::string status = t.kitchen_status ? std::string(core::to_text(*t.kitchen_status)) : "-";
    tables.push_back(t.name + ":" + t.open_order_number.value_or("-") + ":" + status + ":" +
                     (t.bill_printed ? "bill" : "-"));
  }
  // By sort then name across areas; t1..t4 and the terrace's "A" share sort 0.
  EXPECT_EQ(tables, (Texts{"Zed:-:-:-", "A:-:-:-", "t1:12:preparing:bill", "t2:13:-:-",
                           "t3:14:ready:-", "t4:-:-:-"}));
  EXPECT_EQ(floor.tables[2].open_order_total_cents, 900);
}

// The kitchen_status column has no CHECK: a text naming no status reads as none on the floor, in
// the order list and on the order's line, never as "new" and never as an error. The view is
// redefined to pass the line's text through, since the stored one only ever yields the three.
TEST_F(FloorStoreTest, AKitchenTextNamingNoStatusReadsAsNoneEverywhere) {
  exec("DROP VIEW order_kitchen_status");
  exec(
      "CREATE VIEW order_kitchen_status AS SELECT order_id, MIN(kitchen_status) AS kitchen_status "
      "FROM order_item WHERE sent_at IS NOT NULL AND voided_at IS NULL GROUP BY order_id");
  order("o1", "12", "t1");
  line("l", "o1", {.sent_at = 10, .kitchen_status = "new"});
  struct Case {
    std::string stored;
    std::optional<core::KitchenStatus> read;
  };
  const std::vector<Case> cases{
      {"new", core::KitchenStatus::New},
      {"preparing", core::KitchenStatus::Preparing},
      {"ready", core::KitchenStatus::Ready},
      {"READY", std::nullopt},
      {"done", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    exec("UPDATE order_item SET kitchen_status = ? WHERE id = 'l'", c.stored);
    const core::Floor floor = plan();
    const auto t1 = std::find_if(floor.tables.begin(), floor.tables.end(),
                                 [](const core::Table& t) { return t.id == "t1"; });
    ASSERT_NE(t1, floor.tables.end());
    EXPECT_EQ(t1->kitchen_status, c.read);

    auto conn = store().acquire();
    const auto listed = orders::list_orders(conn->connection(), std::nullopt, 50);
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().kitchen_status, c.read);

    const auto loaded = orders::load_order(conn->connection(), "o1");
    ASSERT_TRUE(loaded && *loaded);
    ASSERT_EQ((*loaded)->items.size(), 1u);
    EXPECT_EQ((*loaded)->items.front().kitchen_status, c.read);
  }
}

TEST_F(FloorStoreTest, NextSortCountsLiveRowsOfItsScope) {
  auto conn = store().acquire();
  auto& c = conn->connection();
  EXPECT_EQ(db::next_sort(c, db::SortedList::areas).value(), 1);
  exec("INSERT INTO area (id, name, sort) VALUES ('a7', 'Seven', 7), ('a9', 'Nine', 9)");
  exec("UPDATE area SET archived_at = 1 WHERE id = 'a9'");
  EXPECT_EQ(db::next_sort(c, db::SortedList::areas).value(), 8);
  EXPECT_EQ(db::next_sort(c, db::SortedWithin::tables_of_area, "a7").value(), 0);
  exec("UPDATE dining_table SET sort = 3 WHERE id = 't2'");
  table("t9", "main", "Nine", 20);
  exec("UPDATE dining_table SET archived_at = 1 WHERE id = 't9'");
  EXPECT_EQ(db::next_sort(c, db::SortedWithin::tables_of_area, "main").value(), 4);
}

// Joins by the orders the two tables hold: none, the guest's only (moved), both (merged).
TEST_F(FloorStoreTest, JoiningAFreeTableOnlyPointsItAtTheHost) {
  auto host = join("t1", "t2");
  ASSERT_TRUE(host);
  EXPECT_FALSE(host->open_order_id);
  EXPECT_EQ(joined_to("t2"), "t1");
  EXPECT_EQ(events(), (Texts{"table.joined:t2"}));
}

TEST_F(FloorStoreTest, JoiningAnOccupiedTableToAFreeHostMovesItsOrder) {
  order("o2", "7", "t2", {.total_cents = 450});
  line("l1", "o2", {.subtotal = 450});
  auto host = join("t1", "t2");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->open_order_id, "o2");
  EXPECT_EQ(host->open_order_number, "7");
  EXPECT_EQ(host->open_order_total_cents, 450);
  EXPECT_EQ(scalar<std::string>("SELECT table_id FROM orders WHERE id = 'o2'"), "t1");
  EXPECT_EQ(events(), (Texts{"order.updated:o2", "table.joined:t2"}));
  const auto guest = plan().tables[1];
  EXPECT_EQ(guest.id, "t2");
  EXPECT_FALSE(guest.open_order_id);
  EXPECT_EQ(guest.joined_to, "t1");
}

// Host order: A (1000, taxed 16 %) at sort 0, C (333, taxed, own discount 33) at 1, a voided
// line at 4, an order discount of 100. Guest order: B (500) at 0, a voided line at 1, D (0) at
// 2. The guest's live lines follow at 5 and 7; amounts by hand: shares of the 100 are 55 (A),
// 17 (C), 28 (B), 0 (D); taxes 151 and 45; subtotal 1833, discount 133, tax 196, total 1896.
TEST_F(FloorStoreTest, JoiningTwoOccupiedTablesMergesTheGuestsOrder) {
  order("host", "1", "t1",
        {.covers = 2,
         .notes = "window",
         .discount_kind = "fixed",
         .discount_value = 100,
         .bill_printed = true});
  line("a", "host", {.subtotal = 1000, .sort = 0, .tax_bp = 1600});
  line(
      "c", "host",
      {.subtotal = 333, .sort = 1, .tax_bp = 1600, .discount_kind = "fixed", .discount_value = 33});
  line("host-void", "host", {.subtotal = 999, .sort = 4, .voided = true});
  order("guest", "2", "t2", {.covers = 3, .notes = "birthday"});
  line("b", "guest", {.subtotal = 500, .sort = 0, .sent_at = 10, .kitchen_status = "ready"});
  line("guest-void", "guest", {.subtotal = 50, .sort = 1, .voided = true});
  line("d", "guest", {.subtotal = 0, .sort = 2});

  auto host = join("t1", "t2");
  ASSERT_TRUE(host) << static_cast<int>(host.error().kind());
  EXPECT_EQ(host->open_order_id, "host");
  EXPECT_FALSE(host->bill_printed);
  EXPECT_EQ(host->kitchen_status, core::KitchenStatus::Ready);  // the moved line kept its state

  EXPECT_EQ(texts("SELECT id || '@' || order_id || ':' || sort || ':' || discount_cents || ':' || "
                  "tax_cents FROM order_item WHERE voided_at IS NULL ORDER BY order_id, sort"),
            (Texts{"a@host:0:55:151", "c@host:1:50:45", "b@host:5:28:0", "d@host:7:0:0"}));
  EXPECT_EQ(scalar<std::string>("SELECT order_id || ':' || sort FROM order_item "
                                "WHERE id = 'guest-void'"),
            "guest:1");
  EXPECT_EQ(texts("SELECT status || ':' || COALESCE(covers, '-') || ':' || COALESCE(notes, '-') "
                  "|| ':' || subtotal_cents || ':' || discount_cents || ':' || tax_cents || ':' "
                  "|| total_cents || ':' || COALESCE(merged_into, '-') || ':' || "
                  "COALESCE(closed_at, '-') FROM orders ORDER BY id"),
            (Texts{"merged:3:birthday:0:0:0:0:host:" + std::to_string(kNow),
                   "open:5:window \u00b7 birthday:1833:133:196:1896:-:-"}));
  EXPECT_EQ(events(), (Texts{"order.updated:host", "order.merged:guest", "table.joined:t2"}));
  EXPECT_EQ(scalar<std::string>("SELECT action || ' ' || entity_id || ' ' || details FROM "
                                "audit_log"),
            R"(order.merged host {"fromNumber":"2","fromOrderId":"guest","fromTable":"t2",)"
            R"("intoNumber":"1","intoTable":"t1","itemIds":["b","d"]})");
}

TEST_F(FloorStoreTest, RefusedJoinsChangeNothing) {
  order("o1", "1", "t1", {.paid_cents = 100});  // payments on the host do not matter
  order("paid", "2", "t2", {.paid_cents = 100});
  order("disc", "3", "t3", {.discount_kind = "percent", .discount_value = 1000});
  table("t5", "main", "t5");
  table("t6", "main", "t6");
  order("by-item", "4", "t5");
  line("paid-line", "by-item");
  exec(
      "INSERT INTO payment (id, order_id, method, amount_cents, tendered_cents, staff_id, "
      "created_at) VALUES ('pay', 'by-item', 'card', 100, 100, ?, 1)",
      staff_);
  exec("INSERT INTO payment_item (payment_id, order_item_id) VALUES ('pay', 'paid-line')");
  exec("UPDATE dining_table SET joined_to = 't1' WHERE id = 't4'");

  struct Case {
    std::string host;
    std::string guest;
    FloorError::Kind kind;
    std::string what = {};
  };
  const std::vector<Case> cases{
      {"t1", "t1", FloorError::Kind::same_table},
      {"nope", "nope", FloorError::Kind::same_table},  // before anything is read
      {"nope", "t2", FloorError::Kind::not_found, "table"},
      {"t1", "nope", FloorError::Kind::not_found, "table"},
      {"t1", "paid", FloorError::Kind::not_found, "table"},  // an order id is no table
      {"t1", "t2", FloorError::Kind::order_has_payments},
      {"t1", "t5", FloorError::Kind::order_has_payments},  // payment rows but no paid amount
      {"t1", "t3", FloorError::Kind::order_has_discount},
      {"t1", "t4", FloorError::Kind::table_already_joined},  // a guest cannot join again
      {"t4", "t6", FloorError::Kind::table_already_joined},  // nor host
  };
  for (const auto& c : cases) {
    auto refused = join(c.host, c.guest);
    ASSERT_FALSE(refused) << c.host << "<-" << c.guest;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.host << "<-" << c.guest;
    EXPECT_EQ(refused.error().what(), c.what);
  }
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(texts("SELECT id || ':' || COALESCE(table_id, '-') || ':' || status FROM orders "
                  "ORDER BY id"),
            (Texts{"by-item:t5:open", "disc:t3:open", "o1:t1:open", "paid:t2:open"}));
}

// A host that joins another brings its guests; the event names every table re-pointed.
TEST_F(FloorStoreTest, AHostJoiningAnotherBringsItsGuestsAndTheEventNamesThemAll) {
  exec("UPDATE dining_table SET joined_to = 't2' WHERE id IN ('t3', 't4')");
  ASSERT_TRUE(join("t1", "t2"));
  for (const char* t : {"t2", "t3", "t4"}) EXPECT_EQ(joined_to(t), "t1") << t;
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'table.joined'"),
            R"({"id":"t2","joinedTo":"t1","tableIds":["t2","t3","t4"]})");
}

TEST_F(FloorStoreTest, SplittingReleasesAGuestOrEveryGuestOfAHost) {
  exec("UPDATE dining_table SET joined_to = 't1' WHERE id IN ('t2', 't3')");
  order("o1", "1", "t1");
  auto split = [&](const std::string& id) {
    auto tx = begin();
    auto done = floor::split_table(tx, id, staff_);
    if (done) {
      EXPECT_TRUE(tx.commit());
    }
    return done;
  };
  ASSERT_TRUE(split("t2"));
  EXPECT_FALSE(joined_to("t2"));
  EXPECT_EQ(joined_to("t3"), "t1");
  ASSERT_TRUE(split("t1"));
  EXPECT_FALSE(joined_to("t3"));
  EXPECT_EQ(scalar<std::string>("SELECT table_id FROM orders WHERE id = 'o1'"), "t1");
  EXPECT_EQ(events(), (Texts{"table.split:t2", "table.split:t1"}));

  auto free = split("t4");
  ASSERT_FALSE(free);
  EXPECT_EQ(free.error().kind(), FloorError::Kind::table_not_joined);
  exec("UPDATE dining_table SET archived_at = 1 WHERE id = 't4'");
  EXPECT_EQ(split("t4").error().kind(), FloorError::Kind::not_found);
}

TEST_F(FloorStoreTest, ArchivingATableRefusesAnOpenOrderAndReleasesItsJoins) {
  order("o1", "1", "t1");
  exec("UPDATE dining_table SET joined_to = 't3' WHERE id = 't4'");
  {
    auto tx = begin();
    auto refused = floor::archive_table(tx, staff_, "t1", kNow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), FloorError::Kind::table_in_use);
  }
  auto tx = begin();
  ASSERT_TRUE(floor::archive_table(tx, staff_, "t3", kNow));
  ASSERT_TRUE(tx.commit());
  EXPECT_FALSE(joined_to("t4"));
  EXPECT_EQ(events(), (Texts{"table.archived:t3"}));
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event"), R"({"id":"t3"})");
}

}  // namespace
}  // namespace kelpo::store
