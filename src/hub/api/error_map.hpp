#pragma once

#include <string_view>

#include <vector>

#include "core/json/error.hpp"
#include "core/orders/send_results.hpp"
#include "core/staff/pin_attempts.hpp"
#include "core/validation.hpp"
#include "core/work_pool.hpp"
#include "hub/api/api_error.hpp"
#include "hub/pairing/pairing_slot.hpp"
#include "hub/plugins/plugin_error.hpp"
#include "store/adjustments.hpp"
#include "store/backup.hpp"
#include "store/db_error.hpp"
#include "store/device_changes.hpp"
#include "store/floor.hpp"
#include "store/inventory.hpp"
#include "store/kitchen.hpp"
#include "store/menu.hpp"
#include "store/online_order_accept.hpp"
#include "store/online_orders.hpp"
#include "store/order_send.hpp"
#include "store/orders.hpp"
#include "store/payments.hpp"
#include "store/recipe.hpp"
#include "store/service_requests.hpp"
#include "store/shifts.hpp"
#include "store/staff_changes.hpp"
#include "store/stations.hpp"
#include "store/store_error.hpp"

// The one place that turns domain errors into API errors. Each domain error type gets one
// conversion here, `error::map_<domain>_error(<Domain>Error)`, case by case: status, code, fixed
// English message and details, and one `ApiErrorFrom` specialisation that lets handlers pass the
// error on as it comes. A wrapped error (an OrderError inside a VoidError) goes to its own
// type's conversion; store failures go to `ApiError::internal`.
namespace kelpo::hub::error {

// A store failure that no domain case names: logged as "store error: " with its text and
// answered 500 `internal_error`; the cause never reaches the client.
ApiError map_store_error(const store::StoreError& error);

// Staff change refusals: 404 `not_found` "No such staff member", 403 `forbidden` for the owner
// and self rules, 409 `last_owner`, 422 `stationId` `unknown`; store failures are logged 500s.
ApiError map_staff_error(const store::staff::StaffError& error);

// Menu refusals: 404 `not_found` "No such " + the record's noun, 422 `validation_failed` with
// the one unknown reference, 409 `barcode_taken`, `category_not_empty`, `default_tax_rate`,
// `tax_rate_in_use`; store failures are logged 500s.
ApiError map_menu_error(const store::menu::MenuError& error);

// Recipe and product page refusals: 404 `not_found` "No such product" / "No such recipe", 422
// `validation_failed` on `lines` (`unknown_ingredient`), `pricesCents` (`invalid`) or `sizes`
// (`required`, a product to copy without a live size); a wrapped menu refusal as the menu
// conversion answers it; store failures are logged 500s.
ApiError map_product_page_error(const store::recipe::RecipeError& error);

// Collected input failures: 422 `validation_failed` listing every one, in order.
ApiError map_field_errors(const core::FieldErrors& errors);

// A JSON body that did not read: 400 `invalid_json` for text that is not JSON, 422
// `invalid_body` for JSON of the wrong shape, with the reader's message.
ApiError map_read_error(const core::json::ReadError& error);

// 422 `validation_failed` with exactly one failure.
ApiError field_error(std::string_view field, std::string_view code);

// 503 `busy` "The hub is busy checking PINs. Try again in a moment." with `retryAfterMs`: a
// PIN check that could not run now, and will once the checks ahead of it are done.
ApiError busy_checking_pins(std::int64_t retry_after_ms);

// A PIN hash that did not run because the hashing queue was full or its wait ran out: the busy
// answer, retrying after 100 ms and 1000 ms.
ApiError map_hashing_refusal(core::WorkPool::Refusal refusal);

// A PIN try the wrong-PIN table did not let begin: 429 `too_many_attempts` "Too many wrong PINs.
// Wait a moment and try again." with `retryAfterMs` for a locked key; the busy answer with its
// `retryAfterMs` for a key that is not locked but whose remaining tries are all being verified
// by other requests, or for a full table (that try is not counted).
ApiError map_pin_refusal(const core::PinAttempts::Refusal& refusal);

// 404 `not_found` "No such " + what ("order", "work area", ...).
ApiError no_such(std::string_view what);

// Backup failures: 409 `backups_unavailable` without a database file, 422 `invalid_backup`
// with the detail, 422 `backup_too_new`, 500 `backup_failed` for a file failure with the
// system's text, and the logged 500 `internal_error` for any other store failure.
ApiError map_backups_error(const store::backup::BackupError& error);
// Work areas: 404 `not_found` "No such work area", 422 `printerIds` `unknown` (the printer id
// is not reported), 409 `fallback_station`; store failures are logged 500s.
ApiError map_stations_error(const store::stations::StationError& error);
// Stock: 404 "No such ingredient" / "No such category", 409 `ingredient_in_use`, 422
// `categoryId` `unknown`; store failures are logged 500s.
ApiError map_inventory_error(const store::inventory::InventoryError& error);

// The floor: 404 "No such area" / "No such table", 409 `area_not_empty`, `table_in_use`,
// `table_already_joined`, `table_not_joined`, 422 `tableId` `same_table`, and the order
// refusals of a join as the order routes answer them (409 `order_not_open`,
// `order_has_payments`, `order_has_discount`); store failures are logged 500s.
ApiError map_floor_error(const store::floor::FloorError& error);

// Kitchen item status: 422 `itemIds` `not_sent` (whichever id failed); store failures 500.
ApiError map_kitchen_error(const store::kitchen::KitchenError& error);

// Shift refusals: 404 `not_found` "No such shift", 409 `shift_already_open`, 409
// `shift_closed`, 422 `ingredientCounts` `unknown` (the count's cause goes to standard error,
// never to the client); store failures are logged 500s.
ApiError map_shifts_error(const store::shifts::ShiftError& error);

// The open-shift guard of the routes that take or give back money, run first in their own
// transaction: nothing when a shift is open, else 409 `no_open_shift`.
std::expected<void, ApiError> require_open_shift(store::db::Connection& tx);

// The failures of one print request: none is 204; otherwise 503 `printer_error`, the first
// failure's printer name, " didn't print: " and its message, details {"printErrors": [...]}.
Response print_outcome(const std::vector<core::PrintFailure>& failures);

// Cart pricing: a line error is 422 `validation_failed` on "lines.<index>.<field>" with the
// line's code; no lines is `lines` `required`; store failures are logged 500s.
ApiError map_cart_error(const store::cart::CartError& error);

// The orders store: 404 "No such order", 409 `order_not_open`, `table_occupied`, `table_joined`,
// `sent_item_missing` (details `itemId`), `below_paid`,
// `order_has_payments`, `order_has_discount`, `request_in_progress`; 422 `tableId` `unknown`,
// `lines` `unknown_item` or `duplicate`, `fromOrderId` `same_order`, `idempotency_key_reused`;
// a pricing refusal as the cart conversion answers it; store failures are logged 500s.
ApiError map_orders_error(const store::orders::OrderError& error);

// Device change refusals: 404 `not_found` "No such device", 422 `tableId` `unknown` or
// `only_table_devices`, 422 `orderMode` `only_table_devices`; store failures are logged 500s.
ApiError map_device_error(const store::devices::DeviceError& error);

// A pairing code that did not match: 403 `pairing_failed`, no details, the message saying why.
ApiError map_pairing_failure(PairingSlot::Failure failure);

// Writes one line, `prefix` then `text`, to standard error (for causes that must not reach the
// client, such as "plugin error: ").
void write_cause_line(std::string_view prefix, std::string_view text);

// A plugin operation's failure: 409 `plugin_unsupported`, 409 `plugin_not_connected`, 502
// `plugin_cloud_unreachable` (writing "plugin cloud error: " and the text to standard error),
// 500 `internal_error` for any other failure (writing "plugin error: " and the text) and the
// logged 500 of a store failure. No details.
ApiError map_plugin_error(const plugins::PluginError& error);

// Pre-order answers: 404 `not_found` "No such online order", 409 `online_order_answered` with
// details {"status"}; store failures are logged 500s.
ApiError map_online_order_error(const store::online_orders::OnlineOrderError& error);

// An accept's failure: the pre-order's, the cart's, the order's and the send's as their own
// conversions answer them; a changed price is 409 `online_order_price_changed` with details
// {"onlineCents", "registerCents"}.
ApiError map_accept_error(const store::online_orders::AcceptError& error);

// Kitchen send refusals: 404 "No such order", 409 `order_not_open`, `nothing_to_send` and
// `station_closed` (the line's name first); store failures are logged 500s.
ApiError map_send_error(const store::orders::SendError& error);

// Payments and refunds: 404 "No such order" / "No such payment", 409 `order_not_open`,
// `item_already_paid` {itemId}, `item_refunded` {itemId}, `overpayment` {balanceCents},
// `refund_too_large` {refundableCents}; 422 `idempotency_key_reused` (the key's stored payment
// or refund is another order's or payment's), `itemIds` `unknown`, `amountCents`
// `out_of_range`, `tenderedCents` `card_mismatch` / `too_low`; store failures 500.
ApiError map_payments_error(const store::payments::PaymentError& error);

// Discounts and voids: 404 "No such order", 409 `order_not_open`, `item_already_paid` {itemId},
// `below_paid`, `order_has_payments`, 422 `lines` `unknown_item`; store failures 500.
ApiError map_adjustments_error(const store::adjustments::AdjustmentError& error);

// Service requests: 404 `not_found` "No such request", 409 `request_handled` "Someone already
// took care of this request", 422 `tableId` `unknown` for a table that is gone; the order's and
// the cart's refusals as their own conversions answer them; store failures are logged 500s.
ApiError map_service_requests_error(const store::service_requests::ServiceRequestError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::StoreError> {
  static ApiError convert(const store::StoreError& e) { return error::map_store_error(e); }
};
template <>
struct ApiErrorFrom<store::db::Error> {
  static ApiError convert(const store::db::Error& e) {
    return error::map_store_error(store::StoreError(e));
  }
};
template <>
struct ApiErrorFrom<store::staff::StaffError> {
  static ApiError convert(const store::staff::StaffError& e) { return error::map_staff_error(e); }
};
template <>
struct ApiErrorFrom<store::menu::MenuError> {
  static ApiError convert(const store::menu::MenuError& e) { return error::map_menu_error(e); }
};
template <>
struct ApiErrorFrom<store::recipe::RecipeError> {
  static ApiError convert(const store::recipe::RecipeError& e) {
    return error::map_product_page_error(e);
  }
};
template <>
struct ApiErrorFrom<core::WorkPool::Refusal> {
  static ApiError convert(const core::WorkPool::Refusal& e) {
    return error::map_hashing_refusal(e);
  }
};
template <>
struct ApiErrorFrom<core::PinAttempts::Refusal> {
  static ApiError convert(const core::PinAttempts::Refusal& e) { return error::map_pin_refusal(e); }
};
template <>
struct ApiErrorFrom<core::FieldErrors> {
  static ApiError convert(const core::FieldErrors& e) { return error::map_field_errors(e); }
};
template <>
struct ApiErrorFrom<store::backup::BackupError> {
  static ApiError convert(const store::backup::BackupError& e) {
    return error::map_backups_error(e);
  }
};
template <>
struct ApiErrorFrom<core::json::ReadError> {
  static ApiError convert(const core::json::ReadError& e) { return error::map_read_error(e); }
};
template <>
struct ApiErrorFrom<store::devices::DeviceError> {
  static ApiError convert(const store::devices::DeviceError& e) {
    return error::map_device_error(e);
  }
};
template <>
struct ApiErrorFrom<PairingSlot::Failure> {
  static ApiError convert(PairingSlot::Failure e) { return error::map_pairing_failure(e); }
};

template <>
struct ApiErrorFrom<store::stations::StationError> {
  static ApiError convert(const store::stations::StationError& e) {
    return error::map_stations_error(e);
  }
};
template <>
struct ApiErrorFrom<store::floor::FloorError> {
  static ApiError convert(const store::floor::FloorError& e) { return error::map_floor_error(e); }
};
template <>
struct ApiErrorFrom<store::kitchen::KitchenError> {
  static ApiError convert(const store::kitchen::KitchenError& e) {
    return error::map_kitchen_error(e);
  }
};
template <>
struct ApiErrorFrom<store::shifts::ShiftError> {
  static ApiError convert(const store::shifts::ShiftError& e) { return error::map_shifts_error(e); }
};

template <>
struct ApiErrorFrom<store::cart::CartError> {
  static ApiError convert(const store::cart::CartError& e) { return error::map_cart_error(e); }
};
template <>
struct ApiErrorFrom<store::orders::OrderError> {
  static ApiError convert(const store::orders::OrderError& e) {
    return error::map_orders_error(e);
  }
};

template <>
struct ApiErrorFrom<store::inventory::InventoryError> {
  static ApiError convert(const store::inventory::InventoryError& e) {
    return error::map_inventory_error(e);
  }
};

template <>
struct ApiErrorFrom<plugins::PluginError> {
  static ApiError convert(const plugins::PluginError& e) { return error::map_plugin_error(e); }
};
template <>
struct ApiErrorFrom<store::online_orders::OnlineOrderError> {
  static ApiError convert(const store::online_orders::OnlineOrderError& e) {
    return error::map_online_order_error(e);
  }
};
template <>
struct ApiErrorFrom<store::online_orders::AcceptError> {
  static ApiError convert(const store::online_orders::AcceptError& e) {
    return error::map_accept_error(e);
  }
};
template <>
struct ApiErrorFrom<store::orders::SendError> {
  static ApiError convert(const store::orders::SendError& e) { return error::map_send_error(e); }
};
template <>
struct ApiErrorFrom<store::payments::PaymentError> {
  static ApiError convert(const store::payments::PaymentError& e) {
    return error::map_payments_error(e);
  }
};
template <>
struct ApiErrorFrom<store::adjustments::AdjustmentError> {
  static ApiError convert(const store::adjustments::AdjustmentError& e) {
    return error::map_adjustments_error(e);
  }
};
template <>
struct ApiErrorFrom<store::service_requests::ServiceRequestError> {
  static ApiError convert(const store::service_requests::ServiceRequestError& e) {
    return error::map_service_requests_error(e);
  }
};

}  // namespace kelpo::hub
