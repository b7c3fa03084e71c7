#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "store/audit.hpp"
#include "store/db/table.hpp"
#include "store/event_types.hpp"
#include "store/orders/order_totals.hpp"
#include "store/orders/orders.hpp"
#include "store/try.hpp"

namespace kelpo::store::orders {
namespace {

// What the audit row of a merge carries: both orders as they stood, and the lines that moved.
struct MergeDetails {
  std::string from_number;
  std::string from_order_id;
  std::optional<std::string> from_table;
  std::string into_number;
  std::optional<std::string> into_table;
  std::vector<std::string> item_ids;
};
constexpr auto describe(core::json::For<MergeDetails>) {
  using core::json::field;
  using R = MergeDetails;
  return core::json::record<R>(
      "MergeDetails", field("fromNumber", &R::from_number), field("fromOrderId", &R::from_order_id),
      field("fromTable", &R::from_table), field("intoNumber", &R::into_number),
      field("intoTable", &R::into_table), field("itemIds", &R::item_ids));
}

std::optional<std::string> joined_notes(const std::optional<std::string>& kept,
                                        const std::optional<std::string>& source) {
  if (kept && source) return *kept + " \u00b7 " + *source;
  return kept ? kept : source;
}

std::optional<std::int64_t> summed_covers(std::optional<std::int64_t> kept,
                                          std::optional<std::int64_t> source) {
  if (kept && source) return *kept + *source;
  return kept ? kept : source;
}

OrderResult<core::Order> must_load(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto order, load_order(connection, id));
  if (!order) return std::unexpected(OrderError(OrderError::Kind::not_found));
  return std::move(*order);
}

// Money on the source would be stranded on a closed order: its payments belong to it.
bool has_money(const core::Order& source) {
  return source.paid_cents != 0 || !source.payments.empty() ||
         std::ranges::any_of(source.items, [](const core::OrderItem& i) { return i.paid; });
}

}  // namespace

OrderResult<core::Order> merge_orders(db::WriteTransaction& tx, std::string_view kept_id,
                                      std::string_view source_id,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms) {
  if (kept_id == source_id) return std::unexpected(OrderError(OrderError::Kind::same_order));
  KELPO_TRY_ASSIGN(const auto kept, must_load(tx, kept_id));
  KELPO_TRY_ASSIGN(const auto source, must_load(tx, source_id));
  if (kept.status != core::OrderStatus::Open || source.status != core::OrderStatus::Open) {
    return std::unexpected(OrderError(OrderError::Kind::not_open));
  }
  if (has_money(source)) return std::unexpected(OrderError(OrderError::Kind::order_has_payments));
  if (source.discount) return std::unexpected(OrderError(OrderError::Kind::order_has_discount));

  MergeDetails details{.from_number = source.number,
                       .from_order_id = source.id,
                       .from_table = source.table_name,
                       .into_number = kept.number,
                       .into_table = kept.table_name};
  for (const auto& item : source.items) {
    if (!item.voided_at) details.item_ids.push_back(item.id);
  }
  KELPO_TRY_ASSIGN(const std::int64_t offset,
                   db::next_sort(tx, db::SortedWithin::items_of_order, kept_id));
  KELPO_TRY(tx.query("UPDATE order_item SET order_id = ?1, sort = sort + ?2\n"
                     " WHERE order_id = ?3 AND voided_at IS NULL",
                     kept_id, offset, source_id)
                .execute());
  KELPO_TRY(tx.query("UPDATE orders SET covers = ?, notes = ?, bill_printed_at = NULL, "
                     "updated_at = ? WHERE id = ?",
                     summed_covers(kept.covers, source.covers),
                     joined_notes(kept.notes, source.notes), now_ms, kept_id)
                .execute());
  KELPO_TRY(tx.query("UPDATE orders SET status = 'merged', merged_into = ?, closed_at = ?, "
                     "updated_at = ?\n WHERE id = ?",
                     kept_id, now_ms, now_ms, source_id)
                .execute());
  KELPO_TRY(recompute_totals(tx, kept_id, now_ms));
  KELPO_TRY(recompute_totals(tx, source_id, now_ms));

  KELPO_TRY(audit::record(tx,
                          {.action = "order.merged",
                           .staff_id = staff_id,
                           .entity = "order",
                           .entity_id = kept_id,
                           .details = core::json::to_json(details)},
                          now_ms));
  KELPO_TRY_ASSIGN(auto merged_kept, load_order(tx, kept_id));
  KELPO_TRY_ASSIGN(const auto merged_source, load_order(tx, source_id));
  if (!merged_kept || !merged_source) core::fault("merged orders load");
  KELPO_TRY(record_order_event(tx, EventType::OrderUpdated, *merged_kept, staff_id));
  KELPO_TRY(record_order_event(tx, EventType::OrderMerged, *merged_source, staff_id));
  return std::move(*merged_kept);
}

}  // namespace kelpo::store::orders
