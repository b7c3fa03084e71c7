#include "store/orders/orders.hpp"
#include "store/event_types.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>
#include <vector>

#include "core/fault.hpp"
#include "store/event_payload.hpp"
#include "store/orders/order_totals.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store {
namespace {

using orders::OrderError;
using Texts = std::vector<std::string>;

constexpr std::int64_t kNow = 1'800'000'000'000;

struct LineSeed {
  std::int64_t subtotal = 100;
  std::int64_t sort = 0;
  std::optional<std::string> rate_id = std::nullopt;
  std::int64_t rate_bp = 0;
  std::optional<std::string> discount_kind = std::nullopt;
  std::optional<std::int64_t> discount_value = std::nullopt;
  std::optional<std::int64_t> sent_at = std::nullopt;
  bool voided = false;
  std::int64_t tax = 0;
  std::int64_t discount_cents = 0;
};

// A tax-exclusive location in `UTC` with one area (tables t1..t3), a product, two tax rates;
// orders and lines are written as rows.
class OrdersStoreTest : public testing::StaffStoreTest {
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
    exec(
        "INSERT INTO tax_rate (id, name, rate_bp, created_at) VALUES ('vat', 'IVA', 1600, 1), "
        "('low', 'Reducido', 800, 1)");
    exec("INSERT INTO area (id, name, sort) VALUES ('main', 'Main', 0)");
    for (const char* t : {"t1", "t2", "t3"}) {
      exec("INSERT INTO dining_table (id, area_id, name, sort) VALUES (?, 'main', ?, 0)", t, t);
    }
  }

  void order(const std::string& id, const std::string& number,
             std::optional<std::string> table_id = std::nullopt,
             std::optional<std::int64_t> covers = std::nullopt,
             std::optional<std::string> notes = std::nullopt) {
    exec(
        "INSERT INTO orders (id, number, type, status, table_id, covers, notes, staff_id, "
        "created_at, updated_at) VALUES (?, ?, 'dine_in', 'open', ?, ?, ?, ?, 1, 1)",
        id, number, table_id, covers, notes, staff_);
  }
  void line(const std::string& id, const std::string& order_id, const LineSeed& seed = {}) {
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, tax_rate_id, tax_rate_bp, sort, sent_at, "
        "voided_at, discount_kind, discount_value, discount_cents) "
        "VALUES (?, ?, 'p', ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        id, order_id, id, seed.subtotal, seed.subtotal, seed.tax, seed.rate_id, seed.rate_bp,
        seed.sort, seed.sent_at, seed.voided ? std::optional<std::int64_t>(7) : std::nullopt,
        seed.discount_kind, seed.discount_value, seed.discount_cents);
  }

  db::OwnedWriteTransaction begin() {
    auto tx = store().begin();
    EXPECT_TRUE(tx) << tx.error().text();
    return std::move(*tx);
  }
  core::Order load(const std::string& id) {
    auto conn = store().acquire();
    auto read = orders::load_order(conn->connection(), id);
    EXPECT_TRUE(read) << read.error().text();
    EXPECT_TRUE(read && *read) << "no order " << id;
    return read && *read ? **read : core::Order{};
  }
  Texts texts(std::string_view sql) {
    return store()
        .query(sql)
        .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
        .value();
  }

  std::string staff_;
};

TEST_F(OrdersStoreTest, AnIdThatNamesNoOrderLoadsAsNone) {
  auto conn = store().acquire();
  auto read = orders::load_order(conn->connection(), "nope");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_FALSE(read->has_value());
}

TEST_F(OrdersStoreTest, LoadGroupsLiveTaxesByRateAndKeepsVoidedLinesInItems) {
  order("o", "7", "t1", 2);
  // Two lines of one rate whose rate changed between them, a voided taxed line, an untaxed
  // line and a line on a rate row that no longer exists.
  line("a", "o", {.subtotal = 1000, .sort = 0, .rate_id = "vat", .rate_bp = 1600, .tax = 160});
  line("b", "o", {.subtotal = 500, .sort = 1, .rate_id = "vat", .rate_bp = 1500, .tax = 75});
  line("v", "o",
       {.subtotal = 900, .sort = 2, .rate_id = "low", .rate_bp = 800, .voided = true, .tax = 72});
  line("u", "o", {.subtotal = 300, .sort = 3});
  line("g", "o", {.subtotal = 200, .sort = 4, .rate_id = "gone", .rate_bp = 500, .tax = 10});
  exec("UPDATE orders SET total_cents = 1000, paid_cents = 600 WHERE id = 'o'");

  const core::Order o = load("o");
  EXPECT_EQ(o.table_name, "t1");
  EXPECT_EQ(o.staff_name, "Ana");
  ASSERT_EQ(o.items.size(), 5u);
  EXPECT_TRUE(o.items[2].voided_at.has_value());
  const std::vector<core::TaxLine> want{{"gone", "", 500, 10}, {"vat", "IVA", 1600, 235}};
  EXPECT_EQ(o.taxes, want);
  EXPECT_EQ(o.balance_cents, 400);
  EXPECT_FALSE(o.tax_inclusive);

  exec("UPDATE orders SET status = 'paid' WHERE id = 'o'");
  EXPECT_EQ(load("o").balance_cents, 0);
}

TEST_F(OrdersStoreTest, DiscountColumnsReadAsADiscountOnlyWithKindAndValue) {
  struct Case {
    std::optional<std::string> kind;
    std::optional<std::int64_t> value;
    std::optional<std::string> reason;
    std::optional<core::Discount> want;
  };
  const std::vector<Case> cases{
      {"percent", std::nullopt, "x", std::nullopt},
      {std::nullopt, 500, "x", std::nullopt},
      {"percent", 1000, std::nullopt, core::Discount{core::DiscountKind::Percent, 1000, ""}},
      {"fixed", 250, "vip", core::Discount{core::DiscountKind::Fixed, 250, "vip"}},
  };
  order("o", "1");
  line("a", "o");
  for (const auto& c : cases) {
    exec("UPDATE orders SET discount_kind = ?, discount_value = ?, discount_reason = ?", c.kind,
         c.value, c.reason);
    exec("UPDATE order_item SET discount_kind = ?, discount_value = ?, discount_reason = ?", c.kind,
         c.value, c.reason);
    const core::Order o = load("o");
    EXPECT_EQ(o.discount, c.want);
    EXPECT_EQ(o.items.at(0).discount, c.want);
  }
}

TEST_F(OrdersStoreTest, PaymentsCarryTheirRefundsAndCoveredItems) {
  order("o", "1");
  line("a", "o");
  line("b", "o", {.sort = 1});
  exec(
      "INSERT INTO payment (id, order_id, method, amount_cents, tip_cents, tendered_cents, "
      "change_cents, staff_id, created_at) VALUES ('p1', 'o', 'card', 800, 50, 800, 0, ?, 5), "
      "('p2', 'o', 'cash', 100, 0, 200, 100, NULL, 6)",
      staff_);
  exec(
      "INSERT INTO refund (id, payment_id, order_id, amount_cents, reason, staff_id, "
      "created_at) VALUES ('r1', 'p1', 'o', 300, 'x', ?, 7), ('r2', 'p1', 'o', 200, 'y', ?, 8)",
      staff_, staff_);
  exec("INSERT INTO payment_item (payment_id, order_item_id) VALUES ('p1', 'b'), ('p1', 'a')");

  const core::Order o = load("o");
  ASSERT_EQ(o.payments.size(), 2u);
  EXPECT_EQ(o.payments[0].method, core::Method::Card);
  EXPECT_EQ(o.payments[0].refunded_cents, 500);
  EXPECT_EQ(o.payments[0].item_ids, (Texts{"b", "a"}));
  EXPECT_EQ(o.payments[0].staff_name, "Ana");
  EXPECT_EQ(o.payments[1].refunded_cents, 0);
  EXPECT_TRUE(o.payments[1].item_ids.empty());
  EXPECT_TRUE(o.items[0].paid);
}

// An order is read several times a step inside the writer's hold: its lines' details come in a
// fixed number of statements, whatever the number of lines, and each detail lands on its line.
TEST_F(OrdersStoreTest, AnOrderLoadsInAFixedNumberOfStatementsWhateverItsLines) {
  exec(
      "INSERT INTO ingredient (id, name, base_unit, created_at, updated_at) VALUES "
      "('onion', 'Onion', 'g', 1, 1)");
  const auto detailed_line = [&](const std::string& id, const std::string& order_id,
                                 std::int64_t sort) {
    line(id, order_id, {.sort = sort});
    exec(
        "INSERT INTO order_item_modifier (order_item_id, modifier_id, name_snapshot, "
        "price_delta_cents, sort) VALUES (?, 'm2', ?, 20, 1), (?, 'm1', ?, 10, 0)",
        id, "late " + id, id, "early " + id);
    exec(
        "INSERT INTO order_item_ingredient (order_item_id, ingredient_id, name_snapshot, change, "
        "price_cents) VALUES (?, 'onion', ?, 'remove', 0)",
        id, "onion of " + id);
  };
  order("one", "1");
  detailed_line("one-a", "one", 0);
  order("four", "2");
  for (int i = 0; i < 4; ++i) detailed_line("four-" + std::to_string(i), "four", 3 - i);

  auto conn = store().acquire();
  ASSERT_TRUE(conn);
  int statements = 0;
  sqlite3_trace_v2(
      conn->connection().handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* count, void*, void*) {
        ++*static_cast<int*>(count);
        return 0;
      },
      &statements);
  const auto loaded = [&](const std::string& id) {
    statements = 0;
    auto read = orders::load_order(conn->connection(), id);
    EXPECT_TRUE(read && *read);
    return std::pair{read && *read ? **read : core::Order{}, statements};
  };
  const auto [one, one_statements] = loaded("one");
  const auto [four, four_statements] = loaded("four");
  sqlite3_trace_v2(conn->connection().handle(), 0, nullptr, nullptr);

  EXPECT_EQ(four_statements, one_statements);
  ASSERT_EQ(four.items.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const core::OrderItem& item = four.items[i];
    const std::string id = "four-" + std::to_string(3 - i);  // by sort
    EXPECT_EQ(item.id, id);
    ASSERT_EQ(item.modifiers.size(), 2u) << id;
    EXPECT_EQ(item.modifiers[0].name, "early " + id);
    EXPECT_EQ(item.modifiers[1].name, "late " + id);
    ASSERT_EQ(item.ingredients.size(), 1u) << id;
    EXPECT_EQ(item.ingredients[0].name, "onion of " + id);
  }
  ASSERT_EQ(one.items.size(), 1u);
  EXPECT_EQ(one.items[0].modifiers.size(), 2u);
}

TEST_F(OrdersStoreTest, TheOrderEventCarriesTheWholeOrderWithSortedMembers) {
  order("o", "3");
  line("a", "o", {.subtotal = 1000, .rate_id = "vat", .rate_bp = 1600, .tax = 160});
  exec("UPDATE orders SET total_cents = 1160 WHERE id = 'o'");
  auto tx = begin();
  auto loaded = orders::load_order(tx, "o");
  ASSERT_TRUE(loaded && *loaded);
  auto event = orders::record_order_event(tx, EventType::OrderCreated, **loaded, staff_);
  ASSERT_TRUE(event) << event.error().text();
  ASSERT_TRUE(tx.commit());

  EXPECT_EQ(texts("SELECT type || ':' || entity || ':' || entity_id FROM event"),
            (Texts{"order.created:order:o"}));
  const std::string payload = testing::stored_payload(store(), "order.created");
  // Members in byte order of their names: "balanceCents" leads, "updatedAt" closes.
  EXPECT_EQ(payload.rfind("{\"balanceCents\":1160,", 0), 0u) << payload;
  EXPECT_NE(payload.find("\"taxes\":[{\"name\":\"IVA\",\"rateBp\":1600,\"taxCents\":160,"
                         "\"taxRateId\":\"vat\"}]"),
            std::string::npos)
      << payload;
  EXPECT_NE(payload.find("\"customer\":{\"address\":null,\"name\":null,\"phone\":null}"),
            std::string::npos)
      << payload;
  EXPECT_EQ(scalar<std::optional<std::string>>("SELECT staff_id FROM event"), staff_);
}

TEST_F(OrdersStoreTest, TableChecksFailFastInTheirOrder) {
  exec(
      "INSERT INTO dining_table (id, area_id, name, sort, archived_at) "
      "VALUES ('old', 'main', 'Old', 0, 5)");
  order("on-old", "1", "old");
  exec("UPDATE dining_table SET joined_to = 't1' WHERE id = 't2'");
  order("on-t3", "2", "t3");
  using K = OrderError::Kind;
  struct Case {
    std::optional<std::string> table;
    std::optional<std::string> leave_out;
    std::optional<K> want;  // none: free
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, std::nullopt},
      {"nope", std::nullopt, K::unknown_table},
      {"old", std::nullopt, K::unknown_table},  // archived, though an order points at it
      {"t2", std::nullopt, K::table_joined},
      {"t3", std::nullopt, K::table_occupied},
      {"t3", "other", K::table_occupied},
      {"t3", "on-t3", std::nullopt},  // the order keeps its own table
      {"t1", std::nullopt, std::nullopt},
  };
  auto conn = store().acquire();
  for (const auto& c : cases) {
    const auto checked = orders::check_table_free(conn->connection(), c.table, c.leave_out);
    SCOPED_TRACE(c.table.value_or("<none>"));
    if (!c.want) {
      EXPECT_TRUE(checked.has_value());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().kind(), *c.want);
    }
  }
}

TEST_F(OrdersStoreTest, ASecondOpenOrderOnATableIsRefusedAsOccupiedNotAsAnInternalError) {
  order("first", "1", "t1");
  exec("UPDATE orders SET idempotency_key = 'k' WHERE id = 'first'");
  auto tx = begin();
  // A writer that checked before the first order committed reaches the insert directly.
  auto inserted = tx.query(
                        "INSERT INTO orders (id, number, type, status, table_id, created_at, "
                        "updated_at) VALUES ('second', '2', 'dine_in', 'open', 't1', 1, 1)")
                      .execute();
  ASSERT_FALSE(inserted);
  EXPECT_EQ(orders::table_insert_error(inserted.error()).kind(), OrderError::Kind::table_occupied);

  auto again = tx.query(
                     "INSERT INTO orders (id, number, type, status, idempotency_key, created_at, "
                     "updated_at) VALUES ('third', '3', 'takeout', 'open', 'k', 1, 1)")
                   .execute();
  ASSERT_FALSE(again);
  // The key's own index: another create with the key got there first, never an internal error.
  EXPECT_EQ(orders::table_insert_error(again.error()).kind(), OrderError::Kind::key_in_use);
}

TEST_F(OrdersStoreTest, UnsentItemsAreTheLiveUnsentLinesBySort) {
  order("o", "1");
  line("late", "o", {.sort = 3});
  line("sent", "o", {.sort = 0, .sent_at = 9});
  line("gone", "o", {.sort = 1, .voided = true});
  line("early", "o", {.sort = 2});
  auto conn = store().acquire();
  EXPECT_EQ(orders::unsent_item_ids(conn->connection(), "o").value(), (Texts{"early", "late"}));
  EXPECT_TRUE(orders::unsent_item_ids(conn->connection(), "none").value().empty());
}

TEST_F(OrdersStoreTest, DeletingALineTakesItsSnapshotsAndStatesAlong) {
  order("o", "1");
  line("a", "o");
  line("b", "o", {.sort = 1});
  for (const char* id : {"a", "b"}) {
    exec(
        "INSERT INTO order_item_modifier (order_item_id, modifier_id, name_snapshot, "
        "price_delta_cents) VALUES (?, 'm', 'M', 0)",
        id);
    exec(
        "INSERT INTO order_item_ingredient (order_item_id, ingredient_id, name_snapshot, change) "
        "VALUES (?, 'i', 'I', 'remove')",
        id);
    exec("INSERT INTO order_item_line (order_item_id, line_id, state) VALUES (?, 'l', 'picked')",
         id);
  }
  auto tx = begin();
  ASSERT_TRUE(orders::delete_item(tx, "a"));
  ASSERT_TRUE(tx.commit());
  for (const char* table : {"order_item_modifier", "order_item_ingredient", "order_item_line"}) {
    EXPECT_EQ(texts("SELECT order_item_id FROM " + std::string(table)), (Texts{"b"})) << table;
  }
  EXPECT_EQ(texts("SELECT id FROM order_item"), (Texts{"b"}));
}

// 2025-03-10 05:30 UTC is 23:30 of the 9th in Mexico City (UTC-6, no daylight saving in 2025).
constexpr std::int64_t kMarch10At0530Utc = 1'741'584'600'000;
constexpr std::int64_t kHour = 3'600'000;

TEST_F(OrdersStoreTest, TicketNumbersCountPerLocalDayAndRestartAfterLocalMidnight) {
  struct Step {
    std::string zone;
    std::int64_t at;
    std::string number;
    std::string scope;
  };
  const std::vector<Step> steps{
      {"America/Mexico_City", kMarch10At0530Utc, "1", "day:2025-03-09"},
      {"America/Mexico_City", kMarch10At0530Utc + 10 * 60'000, "2", "day:2025-03-09"},
      {"America/Mexico_City", kMarch10At0530Utc + kHour, "1", "day:2025-03-10"},  // 00:30 local
      {"Not/A_Zone", kMarch10At0530Utc, "2", "day:2025-03-10"},                   // the UTC date
      {"Universal", kMarch10At0530Utc, "3", "day:2025-03-10"},
  };
  for (const auto& s : steps) {
    exec("UPDATE location SET timezone = ?", s.zone);
    auto tx = begin();
    auto number = orders::next_ticket_number(tx, s.at);
    ASSERT_TRUE(number) << number.error().text();
    EXPECT_EQ(*number, s.number) << s.zone;
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(scalar<std::int64_t>("SELECT last FROM ticket_counter WHERE scope = ?", s.scope),
              std::stoll(s.number));
  }
}

TEST_F(OrdersStoreTest, ARolledBackNumberIsHandedOutAgainAndNoLocationMeansUtc) {
  exec("DELETE FROM location");
  {
    auto tx = begin();
    EXPECT_EQ(orders::next_ticket_number(tx, kMarch10At0530Utc).value(), "1");
  }  // dropped: rolled back
  auto tx = begin();
  EXPECT_EQ(orders::next_ticket_number(tx, kMarch10At0530Utc).value(), "1");
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(texts("SELECT scope FROM ticket_counter"), (Texts{"day:2025-03-10"}));
}

struct TotalsCase {
  std::string name;
  bool inclusive;
  std::optional<std::string> order_kind;
  std::optional<std::int64_t> order_value;
  std::vector<LineSeed> lines;
  std::vector<std::int64_t> discounts;  // per line, in seed order
  std::vector<std::int64_t> taxes;
  std::int64_t subtotal, discount, tax, total;
};

TEST_F(OrdersStoreTest, RecomputedTotalsFollowTheWorkedExamples) {
  const std::vector<TotalsCase> cases{
      {"fixed 100 over three equal lines",
       false,
       "fixed",
       100,
       {{.subtotal = 1000, .sort = 0},
        {.subtotal = 1000, .sort = 1},
        {.subtotal = 1000, .sort = 2}},
       {34, 33, 33},
       {0, 0, 0},
       3000,
       100,
       0,
       2900},
      {"percent 10 over 999 and 1",
       false,
       "percent",
       1000,
       {{.subtotal = 999, .sort = 0}, {.subtotal = 1, .sort = 1}},
       {100, 0},
       {0, 0},
       1000,
       100,
       0,
       900},
      {"mixed rates with an own discount, exclusive",
       false,
       "fixed",
       100,
       {{.subtotal = 1000, .sort = 0, .rate_id = "vat", .rate_bp = 1600},
        {.subtotal = 500, .sort = 1},
        {.subtotal = 333,
         .sort = 2,
         .rate_id = "vat",
         .rate_bp = 1600,
         .discount_kind = "fixed",
         .discount_value = 33}},
       {55, 28, 50},
       {151, 0, 45},
       1833,
       133,
       196,
       1896},
      {"the same order, inclusive",
       true,
       "fixed",
       100,
       {{.subtotal = 1000, .sort = 0, .rate_id = "vat", .rate_bp = 1600},
        {.subtotal = 500, .sort = 1},
        {.subtotal = 333,
         .sort = 2,
         .rate_id = "vat",
         .rate_bp = 1600,
         .discount_kind = "fixed",
         .discount_value = 33}},
       {55, 28, 50},
       {130, 0, 39},
       1833,
       133,
       169,
       1700},
      {"inclusive fixed 20 over a taxed and an untaxed line",
       true,
       "fixed",
       20,
       {{.subtotal = 110, .sort = 0, .rate_id = "low", .rate_bp = 1000},
        {.subtotal = 50, .sort = 1}},
       {14, 6},
       {9, 0},
       160,
       20,
       9,
       140},
      {"a voided line keeps its stored amounts and counts nowhere",
       false,
       "fixed",
       100,
       {{.subtotal = 1000, .sort = 0},
        {.subtotal = 5000,
         .sort = 1,
         .rate_id = "vat",
         .rate_bp = 1600,
         .voided = true,
         .tax = 777,
         .discount_cents = 55}},
       {100, 55},
       {0, 777},
       1000,
       100,
       0,
       900},
      {"a stored percentage far beyond 100 % discounts exactly the subtotal",
       false,
       std::nullopt,
       std::nullopt,
       {{.subtotal = 1000,
         .discount_kind = "percent",
         .discount_value = std::numeric_limits<std::int64_t>::max()}},
       {1000},
       {0},
       1000,
       1000,
       0,
       0},
      {"no live lines gives zeros whatever the order discount",
       false,
       "fixed",
       100,
       {{.subtotal = 1000, .voided = true, .tax = 3, .discount_cents = 4}},
       {4},
       {3},
       0,
       0,
       0,
       0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "o" + std::to_string(++n);
    exec("UPDATE location SET tax_inclusive = ?", c.inclusive);
    order(id, std::to_string(n));
    exec("UPDATE orders SET discount_kind = ?, discount_value = ? WHERE id = ?", c.order_kind,
         c.order_value, id);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      line(id + "-" + std::to_string(i), id, c.lines[i]);
    }
    auto tx = begin();
    ASSERT_TRUE(orders::recompute_totals(tx, id, kNow));
    ASSERT_TRUE(tx.commit());
    const core::Order o = load(id);
    std::vector<std::int64_t> discounts;
    std::vector<std::int64_t> taxes;
    for (const auto& item : o.items) {
      discounts.push_back(item.discount_cents);
      taxes.push_back(item.tax_cents);
    }
    EXPECT_EQ(discounts, c.discounts);
    EXPECT_EQ(taxes, c.taxes);
    EXPECT_EQ(o.subtotal_cents, c.subtotal);
    EXPECT_EQ(o.discount_cents, c.discount);
    EXPECT_EQ(o.tax_cents, c.tax);
    EXPECT_EQ(o.total_cents, c.total);
    EXPECT_EQ(o.updated_at, kNow);
  }
}

TEST_F(OrdersStoreTest, StoredAmountsBeyondTheMoneyRangeFailTheRequestNotTheHub) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<std::vector<LineSeed>> cases{
      // Subtotals whose sum leaves 64 bits.
      {{.subtotal = kMax, .sort = 0}, {.subtotal = 1, .sort = 1}},
      {{.subtotal = kMax - 5, .sort = 0}, {.subtotal = 3, .sort = 1}, {.subtotal = 3, .sort = 2}},
  };
  int n = 0;
  for (const auto& lines : cases) {
    const std::string id = "o" + std::to_string(++n);
    order(id, "1");
    for (std::size_t i = 0; i < lines.size(); ++i) line(id + std::to_string(i), id, lines[i]);
    auto tx = begin();
    EXPECT_THROW((void)orders::recompute_totals(tx, id, kNow), core::Fault) << id;
  }
}

class OrdersMergeTest : public OrdersStoreTest {
 protected:
  orders::OrderResult<core::Order> merge(const std::string& kept, const std::string& source) {
    auto tx = begin();
    auto merged = orders::merge_orders(tx, kept, source, staff_, kNow);
    if (merged) EXPECT_TRUE(tx.commit());
    return merged;
  }
};

TEST_F(OrdersMergeTest, TheSourcesLiveLinesFollowEveryKeptLineAndTheSourceCloses) {
  order("a", "10", "t1", 2, "window");
  order("b", "11", "t2", 3, "birthday");
  for (int i = 0; i < 5; ++i) line("a" + std::to_string(i), "a", {.sort = i});
  line("a-void", "a", {.sort = 0, .voided = true});
  line("b0", "b", {.subtotal = 250, .sort = 0});
  line("b1", "b", {.subtotal = 150, .sort = 1});
  line("b-void", "b", {.sort = 2, .voided = true});
  exec("UPDATE orders SET bill_printed_at = 5 WHERE id = 'a'");

  auto merged = merge("a", "b");
  ASSERT_TRUE(merged) << static_cast<int>(merged.error().kind());
  EXPECT_EQ(merged->covers, 5);
  EXPECT_EQ(merged->notes, "window \u00b7 birthday");
  EXPECT_EQ(merged->subtotal_cents, 900);
  EXPECT_EQ(scalar<std::int64_t>("SELECT sort FROM order_item WHERE id = 'b0'"), 5);
  EXPECT_EQ(scalar<std::int64_t>("SELECT sort FROM order_item WHERE id = 'b1'"), 6);
  EXPECT_EQ(scalar<std::string>("SELECT order_id FROM order_item WHERE id = 'b-void'"), "b");
  EXPECT_EQ(scalar<std::optional<std::int64_t>>("SELECT bill_printed_at FROM orders "
                                                "WHERE id = 'a'"),
            std::nullopt);
  const core::Order b = load("b");
  EXPECT_EQ(b.status, core::OrderStatus::Merged);
  EXPECT_EQ(b.merged_into, "a");
  EXPECT_EQ(b.total_cents, 0);
  EXPECT_EQ(texts("SELECT type || ':' || entity_id FROM event ORDER BY seq"),
            (Texts{"order.updated:a", "order.merged:b"}));
  EXPECT_EQ(texts("SELECT details FROM audit_log WHERE action = 'order.merged'"),
            (Texts{"{\"fromNumber\":\"11\",\"fromOrderId\":\"b\",\"fromTable\":\"t2\","
                   "\"intoNumber\":\"10\",\"intoTable\":\"t1\",\"itemIds\":[\"b0\",\"b1\"]}"}));
}

TEST_F(OrdersMergeTest, CoversAndNotesJoinWhicheverIsSet) {
  struct Case {
    std::optional<std::int64_t> kept_covers, source_covers, want_covers;
    std::optional<std::string> kept_notes, source_notes, want_notes;
  };
  const std::vector<Case> cases{
      {2, std::nullopt, 2, std::nullopt, "birthday", "birthday"},
      {std::nullopt, 4, 4, "window", std::nullopt, "window"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string kept = "k" + std::to_string(++n);
    const std::string source = "s" + std::to_string(n);
    order(kept, "1", std::nullopt, c.kept_covers, c.kept_notes);
    order(source, "2", std::nullopt, c.source_covers, c.source_notes);
    auto merged = merge(kept, source);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->covers, c.want_covers);
    EXPECT_EQ(merged->notes, c.want_notes);
  }
}

TEST_F(OrdersMergeTest, RefusalsComeBeforeAnyWrite) {
  using K = OrderError::Kind;
  order("a", "1");
  order("closed", "2");
  exec("UPDATE orders SET status = 'paid' WHERE id = 'closed'");
  order("paid-cents", "3");
  exec("UPDATE orders SET paid_cents = 100 WHERE id = 'paid-cents'");
  order("paid-line", "4");
  line("pl", "paid-line");
  exec(
      "INSERT INTO payment (id, order_id, method, amount_cents, tip_cents, tendered_cents, "
      "change_cents, created_at) VALUES ('pay', 'a', 'cash', 0, 0, 0, 0, 1)");
  exec("INSERT INTO payment_item (payment_id, order_item_id) VALUES ('pay', 'pl')");
  order("discounted", "5");
  exec("UPDATE orders SET discount_kind = 'fixed', discount_value = 1 WHERE id = 'discounted'");
  struct Case {
    std::string kept, source;
    K want;
  };
  const std::vector<Case> cases{
      {"a", "a", K::same_order},
      {"a", "nope", K::not_found},
      {"closed", "a", K::not_open},
      {"a", "closed", K::not_open},
      {"a", "paid-cents", K::order_has_payments},
      {"a", "paid-line", K::order_has_payments},
      {"a", "discounted", K::order_has_discount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept + " <- " + c.source);
    auto merged = merge(c.kept, c.source);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind(), c.want);
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders WHERE status = 'merged'"), 0);
}

}  // namespace
}  // namespace kelpo::store
