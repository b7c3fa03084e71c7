#include "store/orders/order_totals.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/fault.hpp"
#include "core/orders/pricing.hpp"
#include "store/orders/tax_inclusive.hpp"
#include "store/rows/orders.hpp"
#include "store/try.hpp"

namespace kelpo::store::orders {
namespace {

struct LiveLine {
  std::string id;
  std::int64_t subtotal_cents = 0;
  std::optional<std::string> tax_rate_id;
  std::int64_t tax_rate_bp = 0;
  std::int64_t discount_cents = 0;  // as stored, before this recomputation
  std::int64_t tax_cents = 0;
  DiscountColumns own;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("subtotal_cents", r.subtotal_cents);
    visit("tax_rate_id", r.tax_rate_id);
    visit("tax_rate_bp", r.tax_rate_bp);
    visit("discount_cents", r.discount_cents);
    visit("tax_cents", r.tax_cents);
    DiscountColumns::visit_fields(r.own, visit);
  }
};

// Stored amounts are read as they are; a damaged row whose sums leave 64 bits fails the request
// that met it instead of wrapping silently.
void add_to(std::int64_t& sum, std::int64_t amount) {
  if (__builtin_add_overflow(sum, amount, &sum)) core::fault("money amount out of range");
}

}  // namespace

StoreResult<void> recompute_totals(db::WriteTransaction& tx, std::string_view order_id,
                                   std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const bool tax_inclusive, orders::tax_inclusive(tx));
  KELPO_TRY_ASSIGN(const auto order_discount,
                   tx.query("SELECT discount_kind, discount_value, discount_reason FROM orders "
                            "WHERE id = ?",
                            order_id)
                       .fetch_one<DiscountColumns>());
  KELPO_TRY_ASSIGN(const auto lines,
                   tx.query("SELECT id, subtotal_cents, tax_rate_id, tax_rate_bp, discount_cents, "
                            "tax_cents,\n       discount_kind, discount_value, discount_reason\n"
                            "  FROM order_item WHERE order_id = ? AND voided_at IS NULL "
                            "ORDER BY sort, rowid",
                            order_id)
                       .fetch_all<LiveLine>());

  std::vector<core::PricingLine> pricing;
  pricing.reserve(lines.size());
  for (const auto& line : lines) {
    pricing.push_back({.taxed = line.tax_rate_id.has_value(),
                       .tax_rate_bp = line.tax_rate_bp,
                       .discount = line.own.discount(),
                       .subtotal_cents = line.subtotal_cents});
  }
  const auto priced =
      core::money::price_order_lines(pricing, order_discount.discount(), tax_inclusive);

  std::int64_t subtotal = 0;
  std::int64_t discount = 0;
  std::int64_t tax = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line whose amounts stand as they were is not written again.
    if (priced[i].discount_cents != lines[i].discount_cents ||
        priced[i].tax_cents != lines[i].tax_cents) {
      KELPO_TRY(tx.query("UPDATE order_item SET discount_cents = ?, tax_cents = ? WHERE id = ?",
                         priced[i].discount_cents, priced[i].tax_cents, lines[i].id)
                    .execute());
    }
    add_to(subtotal, lines[i].subtotal_cents);
    add_to(discount, priced[i].discount_cents);
    add_to(tax, priced[i].tax_cents);
  }
  std::int64_t total = subtotal;
  add_to(total, -discount);  // discounts are clamped to 0..subtotal, so never INT64_MIN
  if (!tax_inclusive) add_to(total, tax);
  KELPO_TRY(tx.query("UPDATE orders SET subtotal_cents = ?, discount_cents = ?, tax_cents = ?, "
                     "total_cents = ?, updated_at = ? WHERE id = ?",
                     subtotal, discount, tax, total, now_ms, order_id)
                .execute());
  return {};
}

}  // namespace kelpo::store::orders
