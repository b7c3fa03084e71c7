#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/orders/order_records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/events.hpp"
#include "store/inventory/stock.hpp"
#include "store/orders/errors.hpp"
#include "store/store_error.hpp"

// Sending an order's new lines to the kitchen, the store side: routing each line to its work
// area, marking it sent, deducting its stock when the owner deducts on sending, and the
// `order.sent` event, all in the caller's write transaction (begun and committed by the caller,
// so a refused or failed send leaves nothing). Checks no permission, applies no stock policy and
// prints nothing.
namespace kelpo::store::orders {

struct SendOutcome {
  core::Order order;                       // as loaded after the send
  std::vector<std::string> sent_item_ids;  // by sort
  std::vector<std::string> eighty_sixed;   // products the deduction made unavailable
  bool as_forecast = false;                // the order and lines are the forecast's
};

// What a send of the order at `now_ms` will leave, worked out on a read connection before the
// write begins: the order as the send will load it, the lines it will take and its event's
// payload rendered, so that the writer's hold need not render them.
struct SendForecast {
  core::Order order;
  std::vector<std::string> item_ids;
  RenderedPayload rendered;
};

// The forecast of a send of the open order: none when the send would be refused (the order
// missing or not open, nothing to send, a line for a hidden work area). Reads only.
StoreResult<std::optional<SendForecast>> forecast_send(db::Connection& connection,
                                                       std::string_view order_id,
                                                       std::int64_t now_ms);

// Sends the open order's unsent, unvoided lines: refuses the whole send when one of them would
// go to a closed work area that hides its products (the first by sort is named); otherwise
// marks them sent with their stations, deducts their stock when `deductOn` is `sent`, sets the
// order's `updated_at` and appends `order.sent` {order, itemIds} after the stock events.
// `staff_id` is the sender (none for a send nobody made, such as a scheduled pre-order). The
// deduction takes its recipes from `recipes` when given (read before the write, say), and the
// inventory settings from `settings` when given (read by the caller in this same transaction).
// With a `forecast` made for the same order and time, the event stores its rendered payload
// when the order as loaded after the send and the lines it took are the forecast's
// (`as_forecast`); otherwise the event is rendered from what was loaded, as without one.
SendResultOf<SendOutcome> send_to_kitchen(db::WriteTransaction& tx, std::string_view order_id,
                                          std::optional<std::string_view> staff_id,
                                          std::int64_t now_ms, stock::RecipeBook* recipes = nullptr,
                                          const core::InventorySettings* settings = nullptr,
                                          SendForecast* forecast = nullptr);

// Routes each listed line to its work area (a closed one that reroutes gives the fallback; a
// hidden or missing route gives the fallback, else none) and marks it sent at `now_ms` with
// kitchen status `new`. The settling payment calls it for the lines still unsent; it refuses
// nothing, so a caller that must not send to a hiding work area checks first.
StoreResult<void> mark_sent(db::WriteTransaction& tx, std::span<const std::string> item_ids,
                            std::int64_t now_ms);

}  // namespace kelpo::store::orders
