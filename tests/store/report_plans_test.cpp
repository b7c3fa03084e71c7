#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/rows/sales.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

// One step of EXPLAIN QUERY PLAN.
struct PlanStep {
  std::string detail;
  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("detail", r.detail);
  }
};

// What SQLite plans for `sql` (a shift's id, or a period's two bounds) on a migrated file, its
// steps joined by " | ".
template <class... Args>
std::string plan_of(const Store& store, std::string_view sql, const Args&... args) {
  auto steps =
      store.query("EXPLAIN QUERY PLAN " + std::string(sql), args...).template fetch_all<PlanStep>();
  EXPECT_TRUE(steps) << steps.error().text();
  std::string plan;
  for (const auto& step : steps.value_or(std::vector<PlanStep>{})) {
    if (!plan.empty()) plan += " | ";
    plan += step.detail;
  }
  return plan;
}

// The X and Z reports read the paid orders of one shift: through an index led by the shift, so
// their cost follows the shift and not every paid order of the history (an index led by the
// status walks all of those).
TEST(ReportPlans, AShiftsPaidOrdersAreReadThroughTheShiftsOwnIndex) {
  testing::TempDir dir;
  auto store = Store::open(dir.path() / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  const std::string plan = plan_of(*store, sales::kPaidOrdersOfShift, "shift-1");
  EXPECT_NE(plan.find("USING COVERING INDEX orders_shift_sold (shift_id=? AND status=?)"),
            std::string::npos)
      << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << "sorted afresh: " << plan;
}

// The sales fold reads each paid order, voided line and refund of its scope from an index that
// holds every column it reads: its cost follows the rows of the scope, not a lookup of each in
// its table (nor a lookup of the order's staff member).
TEST(ReportPlans, TheSalesFoldReadsItsScopesRowsFromIndexesAlone) {
  testing::TempDir dir;
  auto store = Store::open(dir.path() / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  struct Case {
    std::string_view sql;
    bool of_shift;
    std::string index;
  };
  const Case cases[] = {
      {sales::kPaidTotalsOfShift, true,
       "COVERING INDEX orders_shift_sold (shift_id=? AND status=?)"},
      {sales::kPaidTotalsOfPeriod, false,
       "COVERING INDEX orders_sold (status=? AND closed_at>? AND closed_at<?)"},
      {sales::kVoidedLines, false,
       "COVERING INDEX order_item_voided_sums (voided_at>? AND voided_at<?)"},
      {sales::kRefundsOfPeriod, false,
       "COVERING INDEX refund_taken (created_at>? AND created_at<?)"},
  };
  for (const Case& c : cases) {
    const std::string plan = c.of_shift ? plan_of(*store, c.sql, "shift-1")
                                        : plan_of(*store, c.sql, std::int64_t{0}, std::int64_t{1});
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.sql << "\n" << plan;
    EXPECT_EQ(plan.find("staff"), std::string::npos) << "a lookup per order: " << plan;
  }
}

// A payment's lines are found through an index led by the payment, never by walking every line
// paid by item: one payment's lines, and an order's payments with theirs.
TEST(ReportPlans, APaymentsLinesAreReadThroughThePaymentsIndex) {
  testing::TempDir dir;
  auto store = Store::open(dir.path() / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  const char* const reads[] = {
      "SELECT order_item_id FROM payment_item WHERE payment_id = ? ORDER BY rowid",
      "SELECT pi.payment_id, pi.order_item_id FROM payment_item pi\n"
      "  JOIN payment p ON p.id = pi.payment_id\n"
      " WHERE p.order_id = ? ORDER BY pi.rowid",
  };
  for (const char* sql : reads) {
    const std::string plan = plan_of(*store, sql, "payment-1");
    EXPECT_NE(plan.find("USING INDEX payment_item_payment (payment_id=?)"), std::string::npos)
        << sql << "\n"
        << plan;
    EXPECT_EQ(plan.find("SCAN pi"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN payment_item"), std::string::npos) << plan;
  }
}

// The entries an index holds: its leaf pages' cells, counted by the file's own page statistics.
std::int64_t entries_of(const Store& store, std::string_view index) {
  auto n = store
               .query(
                   "SELECT COALESCE(SUM(ncell), 0) FROM dbstat WHERE name = ?1 AND "
                   "pagetype = 'leaf'",
                   index)
               .fetch_scalar<std::int64_t>();
  EXPECT_TRUE(n) << n.error().text();
  return n.value_or(-1);
}

// The sales indexes hold closed orders alone: an open order's creation writes neither of them
// to the log, and its payment adds it to each once; the reads of a shift and of a period find
// it there.
TEST(ReportPlans, TheSalesIndexesHoldClosedOrdersAlone) {
  testing::TempDir dir;
  auto store = Store::open(dir.path() / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  auto write = [&](std::string_view sql) {
    auto tx = store->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE(tx->query(sql).execute()) << sql;
    ASSERT_TRUE(tx->commit());
  };
  write("INSERT INTO shift (id, number, opening_float_cents, opened_at) VALUES ('sh1', 1, 0, 5)");
  write(
      "INSERT INTO orders (id, number, type, status, total_cents, created_at, updated_at) VALUES"
      " ('o1', '1', 'takeout', 'open', 700, 10, 10), ('o2', '2', 'takeout', 'open', 900, 11, 11)");
  EXPECT_EQ(entries_of(*store, "orders_sold"), 0);
  EXPECT_EQ(entries_of(*store, "orders_shift_sold"), 0);
  EXPECT_EQ(entries_of(*store, "orders_status_created"), 2);  // the list of orders keeps both

  write("UPDATE orders SET status = 'paid', closed_at = 20, shift_id = 'sh1' WHERE id = 'o2'");
  EXPECT_EQ(entries_of(*store, "orders_sold"), 1);
  EXPECT_EQ(entries_of(*store, "orders_shift_sold"), 1);
  const auto paid_total = [&](std::string_view sql, const auto&... args) {
    auto sum =
        store
            ->query("SELECT COALESCE(SUM(total_cents), 0) FROM (" + std::string(sql) + ")", args...)
            .template fetch_scalar<std::int64_t>();
    EXPECT_TRUE(sum) << sum.error().text();
    return sum.value_or(-1);
  };
  EXPECT_EQ(paid_total(sales::kPaidTotalsOfShift, "sh1"), 900);
  EXPECT_EQ(paid_total(sales::kPaidTotalsOfPeriod, std::int64_t{0}, std::int64_t{100}), 900);
}

}  // namespace
}  // namespace kelpo::store
