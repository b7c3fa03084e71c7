#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/settings/records.hpp"
#include "hub/api/http.hpp"
#include "hub/api/staff_session.hpp"
#include "hub/api_error/api_error.hpp"
#include "store/db/transaction.hpp"

// The stock gate of every sale that takes stock (the kitchen send when stock goes on sending,
// the settling payment, a staff member accepting a guest's request). It runs on the sale's own
// write transaction, before the sale writes, so it checks exactly the stock the sale will then
// deduct and holds no second pooled connection while the sale holds its own.
namespace kelpo::store::stock {
class RecipeBook;
}

namespace kelpo::hub::orders {

struct StockSale {
  const staff_auth::CurrentStaff& who;
  const Request& request;  // for `x-override-token`
  std::string_view order_id;
  std::span<const std::string> item_ids;  // the lines the sale is about to deduct
  bool confirm_low_stock = false;
  // Where the lines' recipes are read once for the sale (the deduction after uses them too).
  store::stock::RecipeBook* recipes = nullptr;
  // The inventory settings as the sale read them in `tx`, when it did; else the gate reads them.
  const core::InventorySettings* settings = nullptr;
};

// With stock tracking on: no shortage, or `allow_negative` ones only, passes silently; a `block`
// shortage needs `sell_out_of_stock` from the role or a manager's token spent on `tx` (then the
// audit row "stock.sold_short" names the approver, if any, with every shortage), else 403
// `forbidden` with {"permission", "overridable", "shortages"}; otherwise a `warn` shortage
// needs `confirm_low_stock`, else 409 `insufficient_stock` with {"shortages"}. A store failure
// is the logged 500. The caller drops `tx` on any refusal, so a token is never spent in vain.
std::expected<void, ApiError> enforce_stock_policy(store::db::WriteTransaction& tx,
                                                   const StockSale& sale, std::int64_t now_ms);

// The stricter rule of a table tablet's own order sent straight to the kitchen, with no person to
// confirm or approve: with stock tracking on, any shortage at all is 409 `insufficient_stock`
// "Some ingredients are running low; a person has to confirm", without details.
std::expected<void, ApiError> refuse_any_shortage(store::db::Connection& tx,
                                                  std::span<const std::string> item_ids);

}  // namespace kelpo::hub::orders
