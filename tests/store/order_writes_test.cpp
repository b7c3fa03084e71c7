#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/event_payload.hpp"
#include "store/orders/order_append.hpp"
#include "store/orders/order_totals.hpp"
#include "store/orders/orders.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store {
namespace {

using orders::CallerKey;
using orders::OrderError;
using Kind = OrderError::Kind;

constexpr std::int64_t kNow = 1'800'000'000'000;

// A tax-exclusive location in UTC with tables t1 and t2 and two products without recipe: "p"
// at 100 with 16 % tax and "q" at 250 untaxed.
class OrderWritesTest : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    staff_ = add_staff("Ana", {.role = "waiter"});
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Casa', 'EUR', 2, 'UTC', 'en', 0, 1)");
    exec("INSERT INTO tax_rate (id, name, rate_bp, created_at) VALUES ('vat', 'IVA', 1600, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, created_at, "
        "updated_at) VALUES ('p', 'c', 'Dish', 100, 'vat', 1, 1), "
        "('q', 'c', 'Other', 250, NULL, 1, 1)");
    exec("INSERT INTO area (id, name, sort) VALUES ('main', 'Main', 0)");
    exec(
        "INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t1', 'main', 'T1', 0), "
        "('t2', 'main', 'T2', 1)");
  }

  static core::OrderLineInput line(std::string product, std::int64_t quantity,
                                   std::optional<std::string> item_id = std::nullopt) {
    return {.line = {.product_id = std::move(product), .quantity = quantity},
            .item_id = std::move(item_id)};
  }
  static core::OrderInput dine_in(std::string table, std::vector<core::OrderLineInput> lines) {
    return {
        .type = core::OrderType::DineIn, .table_id = std::move(table), .lines = std::move(lines)};
  }

  // Runs `write` in one transaction and commits only on success, as the routes do.
  template <class Write>
  orders::OrderResult<core::Order> in_tx(Write write) {
    auto tx = store().begin();
    EXPECT_TRUE(tx) << tx.error().text();
    auto result = write(*tx);
    if (result) EXPECT_TRUE(tx->commit());
    return result;
  }
  orders::OrderResult<core::Order> create(const core::OrderInput& input,
                                          std::optional<CallerKey> key = std::nullopt) {
    return in_tx([&](db::WriteTransaction& tx) {
      return orders::create_order(tx, input, staff_, key, kNow);
    });
  }
  orders::OrderResult<core::Order> replace(const std::string& id, const core::OrderInput& input) {
    return in_tx([&](db::WriteTransaction& tx) {
      return orders::update_order(tx, id, input, staff_, kNow + 5);
    });
  }
  std::int64_t count(std::string_view sql) { return scalar<std::int64_t>(sql); }

  std::string staff_;
};

TEST_F(OrderWritesTest, CreateStoresLinesInOrderWithTotalsNumberAndOneEvent) {
  const auto made = create(dine_in("t1", {line("p", 2), line("q", 1), line("p", 3)}));
  ASSERT_TRUE(made);
  const core::Order& o = *made;
  EXPECT_EQ(o.number, "1");
  EXPECT_EQ(o.table_name, "T1");
  EXPECT_EQ(o.staff_name, "Ana");
  ASSERT_EQ(o.items.size(), 3u);
  EXPECT_EQ(o.items[0].quantity, 2);
  EXPECT_EQ(o.items[1].product_id, "q");
  EXPECT_EQ(o.items[2].subtotal_cents, 300);
  // 500 taxed at 16 % (80) plus 250 untaxed.
  EXPECT_EQ(o.subtotal_cents, 750);
  EXPECT_EQ(o.tax_cents, 80);
  EXPECT_EQ(o.total_cents, 830);
  EXPECT_EQ(o.created_at, kNow);
  EXPECT_EQ(count("SELECT group_concat(sort, ',') = '0,1,2' FROM (SELECT sort FROM order_item "
                  "ORDER BY rowid)"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'order.created'"), 1);
  EXPECT_EQ(scalar<std::string>("SELECT json_extract(?, '$.number')",
                                testing::stored_payload(store(), "order.created")),
            "1");

  const auto second = create({.type = core::OrderType::Takeout, .lines = {line("q", 1)}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, "2");
}

// A new order's amounts are written from its quote, not recomputed in the write: they must be
// what a later recomputation of its lines makes them, or the first change to the order (a line
// added, a discount) would move amounts nobody changed.
TEST_F(OrderWritesTest, ANewOrdersAmountsAreTheOnesItsRecomputationKeeps) {
  exec("INSERT INTO tax_rate (id, name, rate_bp, created_at) VALUES ('odd', 'Odd', 1075, 1)");
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, created_at, "
      "updated_at) VALUES ('r', 'c', 'Odd rate', 333, 'odd', 1, 1)");
  const struct {
    const char* name;
    bool inclusive;
    std::vector<core::OrderLineInput> lines;
  } cases[] = {
      {"exclusive, mixed rates", false, {line("p", 2), line("q", 1), line("r", 3)}},
      {"inclusive, mixed rates", true, {line("r", 7), line("p", 1), line("q", 2)}},
      {"inclusive, one odd line", true, {line("r", 1)}},
  };
  const std::string amounts =
      "SELECT group_concat(a, ';') FROM (SELECT subtotal_cents || ',' || discount_cents || ',' || "
      "tax_cents || ',' || total_cents AS a FROM orders WHERE id = ?1 UNION ALL "
      "SELECT * FROM (SELECT discount_cents || ',' || tax_cents FROM order_item "
      "WHERE order_id = ?1 ORDER BY sort))";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("UPDATE location SET tax_inclusive = ?", c.inclusive);
    const auto made = create({.type = core::OrderType::Takeout, .lines = c.lines});
    ASSERT_TRUE(made);
    const auto as_written = scalar<std::string>(amounts, made->id);
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(orders::recompute_totals(*tx, made->id, kNow));
    // Read on the writer, inside the recomputation's transaction (rolled back as it goes).
    auto recomputed = tx->connection().query(amounts, made->id).fetch_scalar<std::string>();
    ASSERT_TRUE(recomputed);
    EXPECT_EQ(*recomputed, as_written);
  }
}

TEST_F(OrderWritesTest, AKeyReplaysItsOrderToItsCallerAndIsRefusedToAnother) {
  const CallerKey key{"reg-1", "k-1"};
  const auto first = create(dine_in("t1", {line("p", 1)}), key);
  ASSERT_TRUE(first);
  // A second create with other lines, even for a busy table, answers the first order.
  const auto again = create(dine_in("t1", {line("q", 4)}), key);
  ASSERT_TRUE(again) << static_cast<int>(again.error().kind());
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->number, "1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'order.created'"), 1);
  EXPECT_EQ(count("SELECT last FROM ticket_counter"), 1);

  const auto other = create(dine_in("t2", {line("p", 1)}), CallerKey{"reg-2", "k-1"});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind(), Kind::idempotency_key_reused);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
}

TEST_F(OrderWritesTest, RefusedCreatesLeaveNothingAndGiveTheirNumberBack) {
  ASSERT_TRUE(create(dine_in("t1", {line("p", 1)})));
  exec("UPDATE dining_table SET archived_at = 1 WHERE id = 't2'");
  struct Case {
    const char* name;
    core::OrderInput input;
    Kind kind;
  };
  const Case cases[] = {
      // The table is checked before the lines are priced.
      {"occupied", dine_in("t1", {line("nope", 1)}), Kind::table_occupied},
      {"archived table", dine_in("t2", {line("p", 1)}), Kind::unknown_table},
      {"missing table", dine_in("t9", {line("p", 1)}), Kind::unknown_table},
      {"third line does not price",
       {.type = core::OrderType::Takeout, .lines = {line("p", 1), line("q", 1), line("nope", 1)}},
       Kind::cart},
  };
  for (const Case& c : cases) {
    const auto made = create(c.input);
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().kind(), c.kind) << c.name;
    if (c.kind == Kind::cart) {
      EXPECT_EQ(made.error().cart()->index(), 2u);
      EXPECT_EQ(made.error().cart()->field(), "productId");
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM event"), 1);
  const auto next = create({.type = core::OrderType::Takeout, .lines = {line("p", 1)}});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, "2");
}

TEST_F(OrderWritesTest, ReplaceKeepsSentLinesInPlaceAndRewritesUnsentOnes) {
  const auto made = create(dine_in("t1", {line("p", 1), line("p", 2), line("q", 1)}));
  ASSERT_TRUE(made);
  const std::string sent = made->items[0].id;
  const std::string changed = made->items[1].id;
  const std::string dropped = made->items[2].id;
  exec("UPDATE order_item SET sent_at = 5, kitchen_status = 'new' WHERE id = ?", sent);
  exec("UPDATE orders SET bill_printed_at = 9");

  // New line first, the sent line second (its quantity here is ignored), the unsent one
  // re-priced with another quantity; the third line is left out.
  const auto replaced =
      replace(made->id, dine_in("t1", {line("q", 2), line("p", 7, sent), line("p", 4, changed)}));
  ASSERT_TRUE(replaced) << static_cast<int>(replaced.error().kind());
  const core::Order& o = *replaced;
  ASSERT_EQ(o.items.size(), 3u);
  EXPECT_EQ(o.items[0].product_id, "q");
  EXPECT_EQ(o.items[1].id, sent);
  EXPECT_EQ(o.items[1].quantity, 1);
  EXPECT_EQ(o.items[1].sent_at, 5);
  EXPECT_EQ(o.items[2].id, changed);
  EXPECT_EQ(o.items[2].quantity, 4);
  EXPECT_EQ(count(("SELECT COUNT(*) FROM order_item WHERE id = '" + dropped + "'").c_str()), 0);
  // 500 + 100 + 400: 16 % of the 500 taxed.
  EXPECT_EQ(o.subtotal_cents, 1000);
  EXPECT_EQ(o.tax_cents, 80);
  EXPECT_EQ(o.updated_at, kNow + 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE bill_printed_at IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'order.updated'"), 1);
}

TEST_F(OrderWritesTest, ReplaceRefusalsWriteNothing) {
  const auto made = create(dine_in("t1", {line("p", 1), line("p", 1)}));
  ASSERT_TRUE(made);
  const auto other = create(dine_in("t2", {line("q", 1)}));
  ASSERT_TRUE(other);
  const std::string sent = made->items[0].id;
  const std::string unsent = made->items[1].id;
  exec("UPDATE order_item SET sent_at = 5 WHERE id = ?", sent);
  struct Case {
    const char* name;
    core::OrderInput input;
    Kind kind;
    std::string what;
  };
  const Case cases[] = {
      {"sent line left out", dine_in("t1", {line("p", 1, unsent)}), Kind::sent_item_missing, sent},
      {"one id twice",
       dine_in("t1", {line("p", 1, sent), line("p", 1, unsent), line("p", 2, unsent)}),
       Kind::duplicate_item, unsent},
      {"a line of another order",
       dine_in("t1", {line("p", 1, sent), line("q", 1, other->items[0].id)}), Kind::unknown_item,
       other->items[0].id},
      {"another order's table", dine_in("t2", {line("p", 1, sent)}), Kind::table_occupied, ""},
  };
  for (const Case& c : cases) {
    const auto replaced = replace(made->id, c.input);
    ASSERT_FALSE(replaced) << c.name;
    EXPECT_EQ(replaced.error().kind(), c.kind) << c.name;
    EXPECT_EQ(replaced.error().what(), c.what) << c.name;
  }
  // A new line that fails pricing is reported where it stood in the request.
  const auto bad =
      replace(made->id, dine_in("t1", {line("p", 1, sent), line("p", 1), line("p", 0)}));
  ASSERT_FALSE(bad);
  ASSERT_EQ(bad.error().kind(), Kind::cart);
  EXPECT_EQ(bad.error().cart()->index(), 2u);
  EXPECT_EQ(bad.error().cart()->field(), "quantity");
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'order.updated'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_item"), 3);
}

TEST_F(OrderWritesTest, ReplaceBelowWhatWasPaidIsRefusedAndEqualPasses) {
  const auto made = create({.type = core::OrderType::Takeout, .lines = {line("q", 4)}});
  ASSERT_TRUE(made);
  exec("UPDATE orders SET paid_cents = 1000");
  const core::OrderInput three{.type = core::OrderType::Takeout, .lines = {line("q", 3)}};
  const auto below = replace(made->id, three);
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().kind(), Kind::below_paid);
  EXPECT_EQ(count("SELECT total_cents FROM orders"), 1000);
  const core::OrderInput four{.type = core::OrderType::Takeout, .lines = {line("q", 4)}};
  EXPECT_TRUE(replace(made->id, four));
}

TEST_F(OrderWritesTest, AnItemDiscountStaysOnlyWhileTheLineIsTheSameDish) {
  const auto made =
      create({.type = core::OrderType::Takeout, .lines = {line("p", 1), line("p", 1)}});
  ASSERT_TRUE(made);
  const std::string a = made->items[0].id;
  const std::string b = made->items[1].id;
  exec(
      "UPDATE order_item SET discount_kind = 'fixed', discount_value = 50, discount_reason = "
      "'regular'");
  const auto replaced = replace(
      made->id, {.type = core::OrderType::Takeout, .lines = {line("p", 3, a), line("q", 1, b)}});
  ASSERT_TRUE(replaced);
  ASSERT_TRUE(replaced->items[0].discount);
  EXPECT_EQ(replaced->items[0].discount->value, 50);
  EXPECT_EQ(replaced->items[0].discount->reason, "regular");
  EXPECT_EQ(replaced->items[0].discount_cents, 50);
  EXPECT_FALSE(replaced->items[1].discount);
  EXPECT_EQ(replaced->items[1].discount_cents, 0);
  // 300 + 250 before the 50 off the first line.
  EXPECT_EQ(replaced->subtotal_cents, 550);
  EXPECT_EQ(replaced->discount_cents, 50);
}

// A guest's lines accepted into an order whose first line was paid by item and refunded in
// full: the refunded line still has its payment row, so it is kept as it is, never rewritten.
TEST_F(OrderWritesTest, AppendedLinesKeepALineWhosePaymentWasRefunded) {
  const auto made =
      create({.type = core::OrderType::Takeout, .lines = {line("p", 1), line("q", 1)}});
  ASSERT_TRUE(made);
  const std::string paid = made->items[0].id;
  exec(
      "INSERT INTO payment (id, order_id, method, amount_cents, tendered_cents, created_at)"
      " VALUES ('pay', ?, 'cash', 116, 116, 1)",
      made->id);
  exec("INSERT INTO payment_item (payment_id, order_item_id) VALUES ('pay', ?)", paid);
  exec(
      "INSERT INTO refund (id, payment_id, order_id, amount_cents, reason, created_at)"
      " VALUES ('rf', 'pay', ?, 116, 'Cold', 2)",
      made->id);

  const std::vector<core::CartLine> guest{{.product_id = "q", .quantity = 2}};
  const auto appended = in_tx([&](db::WriteTransaction& tx) {
    return orders::append_lines(tx, made->id, guest, staff_, kNow + 5);
  });
  ASSERT_TRUE(appended) << static_cast<int>(appended.error().kind());
  ASSERT_EQ(appended->items.size(), 3u);
  EXPECT_EQ(appended->items[0].id, paid);
  EXPECT_FALSE(appended->items[0].paid);
  // 116 for the kept line, 250 for the other and 500 for the guest's two.
  EXPECT_EQ(appended->total_cents, 866);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment_item"), 1);
}

TEST_F(OrderWritesTest, ListFiltersByStatusPagesAndSummarises) {
  for (int i = 0; i < 3; ++i) {
    exec(
        "INSERT INTO orders (id, number, type, status, created_at, updated_at, total_cents) "
        "VALUES (?, ?, 'takeout', ?, ?, ?, 10)",
        "o" + std::to_string(i), std::to_string(i + 1), i == 1 ? "paid" : "open", 100 + i, 100 + i);
  }
  exec(
      "INSERT INTO orders (id, number, type, status, table_id, staff_id, customer_name, "
      "created_at, updated_at) VALUES ('d', '9', 'dine_in', 'open', 't1', ?, 'Eva', 200, 200)",
      staff_);
  exec(
      "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
      "unit_price_cents, subtotal_cents, tax_cents, sort, sent_at, kitchen_status, voided_at) "
      "VALUES ('i1', 'd', 'p', 'Dish', 2, 1, 2, 0, 0, 5, 'ready', NULL), "
      "('i2', 'd', 'p', 'Dish', 3, 1, 3, 0, 1, 5, 'new', NULL), "
      "('i3', 'd', 'p', 'Dish', 4, 1, 4, 0, 2, 5, 'new', 7)");
  auto conn = store().acquire();
  auto all = orders::list_orders(conn->connection(), std::nullopt, 50);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& s : *all) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "o2", "o1", "o0"}));
  const core::OrderSummary& d = all->front();
  EXPECT_EQ(d.item_count, 5);  // 2 + 3, the voided 4 left out
  EXPECT_EQ(d.kitchen_status, core::KitchenStatus::Preparing);
  EXPECT_EQ(d.table_name, "T1");
  EXPECT_EQ(d.staff_name, "Ana");
  EXPECT_EQ(d.customer_name, "Eva");
  EXPECT_EQ((*all)[1].kitchen_status, std::nullopt);
  EXPECT_EQ((*all)[1].table_name, std::nullopt);
  EXPECT_EQ((*all)[1].item_count, 0);

  exec("UPDATE order_item SET kitchen_status = 'ready' WHERE id = 'i2'");
  auto open = orders::list_orders(conn->connection(), core::OrderStatus::Open, 2);
  ASSERT_TRUE(open);
  ASSERT_EQ(open->size(), 2u);
  EXPECT_EQ((*open)[0].kitchen_status, core::KitchenStatus::Ready);
  EXPECT_EQ((*open)[1].id, "o2");
  auto paid = orders::list_orders(conn->connection(), core::OrderStatus::Paid, 50);
  ASSERT_TRUE(paid);
  ASSERT_EQ(paid->size(), 1u);
  EXPECT_EQ((*paid)[0].id, "o1");
}

TEST_F(OrderWritesTest, AGuestSeesTheLiveDishesOfItsTablesOpenOrderOnly) {
  const auto made = create(dine_in("t1", {line("p", 2), line("q", 1), line("p", 1)}));
  ASSERT_TRUE(made);
  exec("UPDATE order_item SET voided_at = 7 WHERE id = ?", made->items[1].id);
  exec("UPDATE order_item SET sent_at = 5, kitchen_status = 'ready' WHERE id = ?",
       made->items[0].id);
  exec("UPDATE orders SET bill_printed_at = 9");
  auto conn = store().acquire();
  const auto seen = orders::guest_order_for_table(conn->connection(), "t1");
  ASSERT_TRUE(seen && *seen);
  const core::GuestOrder& g = **seen;
  EXPECT_EQ(g.number, "1");
  EXPECT_TRUE(g.bill_requested);
  ASSERT_EQ(g.items.size(), 2u);
  EXPECT_EQ(g.items[0].quantity, 2);
  EXPECT_TRUE(g.items[0].sent);
  EXPECT_EQ(g.items[0].kitchen_status, core::KitchenStatus::Ready);
  EXPECT_EQ(g.items[1].id, made->items[2].id);
  EXPECT_FALSE(g.items[1].sent);
  EXPECT_EQ(g.items[1].kitchen_status, std::nullopt);
  for (const std::optional<std::string>& table :
       {std::optional<std::string>("t2"), std::optional<std::string>()}) {
    const auto none = orders::guest_order_for_table(conn->connection(), table);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
  }
}

}  // namespace
}  // namespace kelpo::store
