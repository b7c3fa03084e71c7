#include "hub/orders/stock_gate.hpp"

#include <algorithm>
#include <vector>

#include "core/inventory/shortage.hpp"
#include "core/json/write.hpp"
#include "hub/errors/common.hpp"
#include "store/audit.hpp"
#include "store/inventory/stock.hpp"
#include "store/settings_readers.hpp"
#include "store/try.hpp"

namespace kelpo::hub::orders {
namespace {

using core::StockPolicy;
using core::json::Json;

bool any_with(const std::vector<core::Shortage>& list, StockPolicy policy) {
  return std::ranges::any_of(list, [&](const core::Shortage& s) { return s.policy == policy; });
}

std::expected<std::vector<core::Shortage>, ApiError> shortages_of(
    store::db::Connection& tx, std::span<const std::string> item_ids,
    const core::InventorySettings& settings) {
  KELPO_TRY_ASSIGN(const auto need, store::stock::needed_for_items(tx, item_ids));
  KELPO_TRY_ASSIGN(auto list, store::stock::shortages(tx, need, settings));
  return list;
}

// Who approved a sale past a blocking shortage: none when the role allows it, else the manager
// whose token this request spent.
std::expected<std::optional<std::string>, ApiError> approve_selling_short(
    store::db::WriteTransaction& tx, const StockSale& sale, std::int64_t now_ms) {
  constexpr auto permission = core::Permission::sell_out_of_stock;
  if (core::allows(sale.who.grantee(), permission)) return std::optional<std::string>();
  const auto token = staff_auth::token_header(sale.request, "x-override-token");
  if (!token) return std::unexpected(staff_auth::overridable_refusal(permission));
  KELPO_TRY_ASSIGN(auto approver,
                   staff_auth::spend_override(sale.who, *token, permission, tx, now_ms));
  return std::optional<std::string>(std::move(approver));
}

}  // namespace

std::expected<void, ApiError> enforce_stock_policy(store::db::WriteTransaction& tx,
                                                   const StockSale& sale, std::int64_t now_ms) {
  std::optional<core::InventorySettings> read_here;
  const core::InventorySettings* settings = sale.settings;
  if (settings == nullptr) {
    KELPO_TRY_ASSIGN(read_here, store::inventory::settings(tx));
    settings = &*read_here;
  }
  if (!settings->enabled) return {};
  // With a book, the lines it notes here are the ones the sale's deduction then takes.
  KELPO_TRY_ASSIGN(const auto need,
                   sale.recipes ? store::stock::needed_for_items(tx, sale.item_ids, *sale.recipes)
                                : store::stock::needed_for_items(tx, sale.item_ids));
  KELPO_TRY_ASSIGN(const auto list, store::stock::shortages(tx, need, *settings));
  const Json listed = core::json::to_json(list);

  if (any_with(list, StockPolicy::Block)) {
    auto approver = approve_selling_short(tx, sale, now_ms);
    if (!approver) {
      // A refusal, and a store failure while spending the token, both tell what was short.
      Json details = Json::object();
      details["permission"] = core::to_text(core::Permission::sell_out_of_stock);
      details["overridable"] = true;
      details["shortages"] = listed;
      return std::unexpected(std::move(approver.error()).with_details(std::move(details)));
    }
    Json details = Json::object();
    details["shortages"] = listed;
    std::optional<std::string_view> approved_by;
    if (*approver) approved_by = **approver;
    KELPO_TRY(store::audit::record(tx,
                                   {.action = "stock.sold_short",
                                    .staff_id = sale.who.staff.id,
                                    .approved_by = approved_by,
                                    .entity = "order",
                                    .entity_id = sale.order_id,
                                    .details = std::move(details)},
                                   now_ms));
    return {};
  }
  if (any_with(list, StockPolicy::Warn) && !sale.confirm_low_stock) {
    Json details = Json::object();
    details["shortages"] = listed;
    return std::unexpected(ApiError(409, "insufficient_stock", "Some ingredients are running out")
                               .with_details(std::move(details)));
  }
  return {};
}

std::expected<void, ApiError> refuse_any_shortage(store::db::Connection& tx,
                                                  std::span<const std::string> item_ids) {
  KELPO_TRY_ASSIGN(const auto settings, store::inventory::settings(tx));
  if (!settings.enabled) return {};
  KELPO_TRY_ASSIGN(const auto list, shortages_of(tx, item_ids, settings));
  if (list.empty()) return {};
  return std::unexpected(ApiError(409, "insufficient_stock",
                                  "Some ingredients are running low; a person has to confirm"));
}

}  // namespace kelpo::hub::orders
