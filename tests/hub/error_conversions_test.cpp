#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <typeindex>
#include <variant>
#include <vector>

#include "core/json/writer.hpp"
#include "hub/errors/backups.hpp"
#include "hub/errors/common.hpp"
#include "hub/errors/devices.hpp"
#include "hub/errors/floor.hpp"
#include "hub/errors/inventory.hpp"
#include "hub/errors/kitchen.hpp"
#include "hub/errors/menu.hpp"
#include "hub/errors/online.hpp"
#include "hub/errors/orders.hpp"
#include "hub/errors/payments.hpp"
#include "hub/errors/pins.hpp"
#include "hub/errors/service_requests.hpp"
#include "hub/errors/shifts.hpp"
#include "hub/errors/staff.hpp"
#include "hub/errors/stations.hpp"

// Every case of every domain error, through the conversion a handler uses (`ApiErrorFrom`): the
// answer's status, code, message and details, and the one line some cases write to standard
// error, as the error tables of the API give them.
namespace kelpo::hub {
namespace {

namespace s = store;
using s::StoreError;

struct Want {
  int status;
  std::string code;
  std::string message;
  std::string details;  // compact JSON, or empty for none
  std::string logged;   // what standard error receives
};

// A failure of the hub's own (1 is SQLITE_ERROR): a failing disk's codes answer as the disk's
// (storage_refusal_test.cpp).
const StoreError kFailure(s::db::Error::sqlite(1, "no such column: nme"));
const std::string kFailureLine = "store error: " + kFailure.text() + "\n";

Want not_found(const std::string& what) { return {404, "not_found", "No such " + what, "", ""}; }
Want conflict(const std::string& code, const std::string& message, std::string details = "") {
  return {409, code, message, std::move(details), ""};
}
// A field error X / Y: one failure, and the message made of it.
Want field(const std::string& x, const std::string& y) {
  return {422, "validation_failed", "invalid input (" + x + ": " + y + ")",
          R"({"fields":[{"code":")" + y + R"(","field":")" + x + R"("}]})", ""};
}
const Want kInternal{500, "internal_error", "Something went wrong on the hub", "", kFailureLine};

struct Row {
  std::string name;
  std::type_index domain;
  int kind;
  int cases;  // how many cases its domain error has
  std::function<ApiError()> convert;
  Want want;
};

// Which case of its domain error a row feeds: the kind, the cause's alternative, the reason.
template <class E>
int kind_of(const E& e) {
  if constexpr (std::is_enum_v<E>) {
    return static_cast<int>(e);
  } else if constexpr (requires { e.cause(); }) {
    return static_cast<int>(e.cause().index());
  } else if constexpr (requires { e.reason; }) {
    return static_cast<int>(e.reason);
  } else if constexpr (requires { e.kind(); }) {
    return static_cast<int>(e.kind());
  } else {
    return 0;  // a store failure of its own: one case
  }
}

// How many cases a domain error has, counted from its last: a domain's kinds end with `store`,
// and the few that end otherwise name their last case here (none: not a domain error). A case added
// later fails the coverage check below until it has its row.
template <class E>
int case_count() {
  using s::cart::CartError;
  if constexpr (std::is_same_v<E, CartError>) {
    return static_cast<int>(CartError::Kind::no_lines) + 1;
  } else if constexpr (std::is_same_v<E, s::online_orders::AcceptError>) {
    return static_cast<int>(std::variant_size_v<s::online_orders::AcceptError::Cause>);
  } else if constexpr (std::is_same_v<E, plugins::PluginError>) {
    return static_cast<int>(plugins::PluginError::Kind::other) + 1;
  } else if constexpr (std::is_same_v<E, PairingSlot::Failure>) {
    return static_cast<int>(PairingSlot::Failure::wrong_code) + 1;
  } else if constexpr (std::is_same_v<E, core::WorkPool::Refusal>) {
    return static_cast<int>(core::WorkPool::Refusal::timed_out) + 1;
  } else if constexpr (std::is_same_v<E, core::PinAttempts::Refusal>) {
    return static_cast<int>(core::PinAttempts::Refusal::Reason::busy) + 1;
  } else if constexpr (requires { E::Kind::store; }) {
    return static_cast<int>(E::Kind::store) + 1;
  } else {
    return 0;  // the store's own failures, a body that did not read: each row one of its forms
  }
}

template <class E>
Row row(std::string name, E error, Want want) {
  const int kind = kind_of(error);
  return Row{std::move(name),
             std::type_index(typeid(E)),
             kind,
             case_count<E>(),
             [error = std::move(error)] { return ApiErrorFrom<E>::convert(error); },
             std::move(want)};
}

std::vector<Row> rows() {
  using s::cart::CartError;
  using s::orders::OrderError;
  using OK = s::orders::OrderErrorKind;
  using PK = s::payments::PaymentErrorKind;
  using s::payments::PaymentError;
  const auto sent_missing =
      conflict("sent_item_missing", "Items already sent to the kitchen can only be voided",
               R"({"itemId":"it-1"})");
  return {
      // Store failures of their own.
      row("a store failure", kFailure, kInternal),
      row("a database failure", s::db::Error::sqlite(1, "no such column: nme"), kInternal),

      row("staff: no member", s::staff::StaffError(s::staff::StaffErrorKind::not_found),
          not_found("staff member")),
      row("staff: an owner's matter", s::staff::StaffError(s::staff::StaffErrorKind::owner_only),
          {403, "forbidden", "Only an owner can manage owners", "", ""}),
      row("staff: deactivating oneself",
          s::staff::StaffError(s::staff::StaffErrorKind::self_deactivate),
          {403, "forbidden", "You can't deactivate yourself", "", ""}),
      row("staff: removing oneself", s::staff::StaffError(s::staff::StaffErrorKind::self_remove),
          {403, "forbidden", "You can't remove yourself", "", ""}),
      row("staff: the last owner", s::staff::StaffError(s::staff::StaffErrorKind::last_owner),
          conflict("last_owner", "The restaurant needs at least one active owner")),
      row("staff: no work area", s::staff::StaffError(s::staff::StaffErrorKind::unknown_station),
          field("stationId", "unknown")),
      row("staff: store", s::staff::StaffError(kFailure), kInternal),

      row("menu: no product", s::menu::MenuError::not_found("product"), not_found("product")),
      row("menu: no category", s::menu::MenuError::not_found("category"), not_found("category")),
      row("menu: no tax rate", s::menu::MenuError::not_found("tax rate"), not_found("tax rate")),
      row("menu: unknown category", s::menu::MenuError(s::menu::MenuErrorKind::unknown_category),
          field("categoryId", "unknown")),
      row("menu: unknown tax rate", s::menu::MenuError(s::menu::MenuErrorKind::unknown_tax_rate),
          field("taxRateId", "unknown")),
      row("menu: unknown work area", s::menu::MenuError(s::menu::MenuErrorKind::unknown_station),
          field("stationId", "unknown")),
      row("menu: barcode taken", s::menu::MenuError(s::menu::MenuErrorKind::barcode_taken),
          conflict("barcode_taken", "Another product already uses this barcode")),
      row("menu: category not empty",
          s::menu::MenuError(s::menu::MenuErrorKind::category_not_empty),
          conflict("category_not_empty", "Move or remove its products first")),
      row("menu: tax rate in use", s::menu::MenuError(s::menu::MenuErrorKind::tax_rate_in_use),
          conflict("tax_rate_in_use", "Products still use this tax rate")),
      row("menu: the default tax rate",
          s::menu::MenuError(s::menu::MenuErrorKind::default_tax_rate),
          conflict("default_tax_rate", "Choose another default rate first")),
      row("menu: store", s::menu::MenuError(kFailure), kInternal),

      row("product page: no product", s::recipe::RecipeError::not_found("product"),
          not_found("product")),
      row("product page: no recipe", s::recipe::RecipeError::not_found("recipe"),
          not_found("recipe")),
      row("product page: unknown ingredient",
          s::recipe::RecipeError(s::recipe::RecipeErrorKind::ingredient_missing),
          field("lines", "unknown_ingredient")),
      row("product page: prices for other sizes",
          s::recipe::RecipeError(s::recipe::RecipeErrorKind::price_count),
          field("pricesCents", "invalid")),
      row("product page: a copy without sizes",
          s::recipe::RecipeError(s::recipe::RecipeErrorKind::no_sizes), field("sizes", "required")),
      row("product page: the menu's refusal",
          s::recipe::RecipeError(s::menu::MenuError(s::menu::MenuErrorKind::barcode_taken)),
          conflict("barcode_taken", "Another product already uses this barcode")),
      row("product page: store", s::recipe::RecipeError(kFailure), kInternal),

      row("backup: no file", s::backup::BackupError::no_database_file(),
          conflict("backups_unavailable", "This hub has no database file to back up")),
      row("backup: unusable", s::backup::BackupError::unusable("no such table: location"),
          {422, "invalid_backup", "That file isn't a usable kelpo backup (no such table: location)",
           "", ""}),
      row("backup: too new", s::backup::BackupError::too_new(),
          {422, "backup_too_new", "That backup was made by a newer version of kelpo", "", ""}),
      row("backup: its folder's disk full", s::backup::BackupError::folder_full("/media/usb/kelpo"),
          {507, "backup_folder_full",
           "The disk of the backup folder /media/usb/kelpo is full: free some space on it or "
           "choose "
           "another backup folder",
           "", ""}),
      row("backup: a file failure",
          s::backup::BackupError(
              StoreError::io(std::make_error_code(std::errc::read_only_file_system))),
          {500, "backup_failed", "Couldn't write the backup: Read-only file system", "", ""}),
      row("backup: store", s::backup::BackupError(kFailure), kInternal),

      row("work area: none", s::stations::StationError(s::stations::StationErrorKind::not_found),
          not_found("work area")),
      row("work area: no printer",
          s::stations::StationError(s::stations::StationErrorKind::no_such_printer, "pr-9"),
          field("printerIds", "unknown")),
      row("work area: the fallback",
          s::stations::StationError(s::stations::StationErrorKind::fallback_station),
          conflict("fallback_station",
                   "The fallback work area always stays open; make another one the fallback "
                   "first")),
      row("work area: store", s::stations::StationError(kFailure), kInternal),

      row("stock: no ingredient",
          s::inventory::InventoryError(s::inventory::InventoryErrorKind::not_found),
          not_found("ingredient")),
      row("stock: used by recipes",
          s::inventory::InventoryError(s::inventory::InventoryErrorKind::in_use),
          conflict("ingredient_in_use", "Remove it from recipes first")),
      row("stock: unknown category",
          s::inventory::InventoryError(s::inventory::InventoryErrorKind::unknown_category),
          field("categoryId", "unknown")),
      row("stock: no category",
          s::inventory::InventoryError(s::inventory::InventoryErrorKind::category_not_found),
          not_found("category")),
      row("stock: store", s::inventory::InventoryError(kFailure), kInternal),

      row("floor: no table", s::floor::FloorError(s::floor::FloorErrorKind::not_found, "table"),
          not_found("table")),
      row("floor: no area", s::floor::FloorError(s::floor::FloorErrorKind::not_found, "area"),
          not_found("area")),
      row("floor: area not empty", s::floor::FloorError(s::floor::FloorErrorKind::area_not_empty),
          conflict("area_not_empty", "Move or remove its tables first")),
      row("floor: table in use", s::floor::FloorError(s::floor::FloorErrorKind::table_in_use),
          conflict("table_in_use", "The table has an open order")),
      row("floor: the same table", s::floor::FloorError(s::floor::FloorErrorKind::same_table),
          field("tableId", "same_table")),
      row("floor: already joined",
          s::floor::FloorError(s::floor::FloorErrorKind::table_already_joined),
          conflict("table_already_joined",
                   "One of the tables is already joined to another; split it first")),
      row("floor: not joined", s::floor::FloorError(s::floor::FloorErrorKind::table_not_joined),
          conflict("table_not_joined", "The table isn't joined to another")),
      row("floor: an order closed", s::floor::FloorError(s::floor::FloorErrorKind::order_not_open),
          conflict("order_not_open", "The order is already closed")),
      row("floor: an order with payments",
          s::floor::FloorError(s::floor::FloorErrorKind::order_has_payments),
          conflict("order_has_payments",
                   "That order already has payments. Charge or refund them first.")),
      row("floor: an order with a discount",
          s::floor::FloorError(s::floor::FloorErrorKind::order_has_discount),
          conflict("order_has_discount",
                   "That order has a discount on the whole order. Remove it first.")),
      row("floor: store", s::floor::FloorError(kFailure), kInternal),

      row("kitchen: not sent", s::kitchen::KitchenError(s::kitchen::KitchenErrorKind::not_sent),
          field("itemIds", "not_sent")),
      row("kitchen: store", s::kitchen::KitchenError(kFailure), kInternal),

      row("shift: none", s::shifts::ShiftError(s::shifts::ShiftErrorKind::not_found),
          not_found("shift")),
      row("shift: one open", s::shifts::ShiftError(s::shifts::ShiftErrorKind::already_open),
          conflict("shift_already_open", "A shift is already open")),
      row("shift: closed", s::shifts::ShiftError(s::shifts::ShiftErrorKind::closed),
          conflict("shift_closed", "That shift is already closed")),
      row("shift: the counts",
          s::shifts::ShiftError(s::shifts::ShiftErrorKind::count,
                                "no live ingredient with that id"),
          {422, "validation_failed", "invalid input (ingredientCounts: unknown)",
           R"({"fields":[{"code":"unknown","field":"ingredientCounts"}]})",
           "shift close count: no live ingredient with that id\n"}),
      row("shift: store", s::shifts::ShiftError(kFailure), kInternal),

      row("cart: the third line", CartError::line(2, "quantity", "out_of_range"),
          field("lines.2.quantity", "out_of_range")),
      row("cart: no lines", CartError::no_lines(), field("lines", "required")),
      row("cart: store", CartError(kFailure), kInternal),

      row("order: none", OrderError(OK::not_found), not_found("order")),
      row("order: closed", OrderError(OK::not_open),
          conflict("order_not_open", "The order is already closed")),
      row("order: no table", OrderError(OK::unknown_table), field("tableId", "unknown")),
      row("order: table occupied", OrderError(OK::table_occupied),
          conflict("table_occupied", "That table already has an open order")),
      row("order: table joined", OrderError(OK::table_joined),
          conflict("table_joined", "That table is joined to another; use that one")),
      row("order: a sent line missing", OrderError(OK::sent_item_missing, "it-1"), sent_missing),
      row("order: no such line", OrderError(OK::unknown_item, "it-9"),
          field("lines", "unknown_item")),
      row("order: below paid", OrderError(OK::below_paid),
          conflict("below_paid", "The order total can't go below what was already paid")),
      row("order: merged into itself", OrderError(OK::same_order),
          field("fromOrderId", "same_order")),
      row("order: with payments", OrderError(OK::order_has_payments),
          conflict("order_has_payments",
                   "That order already has payments. Charge or refund them first.")),
      row("order: with a discount", OrderError(OK::order_has_discount),
          conflict("order_has_discount",
                   "That order has a discount on the whole order. Remove it first.")),
      row("order: a line named twice", OrderError(OK::duplicate_item, "it-1"),
          field("lines", "duplicate")),
      row("order: another caller's key", OrderError(OK::idempotency_key_reused),
          {422, "idempotency_key_reused",
           "This Idempotency-Key was already used for a different request", "", ""}),
      row("order: the key's first request running", OrderError(OK::key_in_use),
          conflict("request_in_progress",
                   "The original request with this Idempotency-Key is still running")),
      row("order: a line that does not price",
          OrderError(CartError::line(0, "quantity", "out_of_range")),
          field("lines.0.quantity", "out_of_range")),
      row("order: store", OrderError(kFailure), kInternal),

      row("device: none", s::devices::DeviceError(s::devices::DeviceErrorKind::not_found),
          not_found("device")),
      row("device: no table", s::devices::DeviceError(s::devices::DeviceErrorKind::unknown_table),
          field("tableId", "unknown")),
      row("device: a table for another kind",
          s::devices::DeviceError(s::devices::DeviceErrorKind::table_for_other_kind),
          field("tableId", "only_table_devices")),
      row("device: an order mode for another kind",
          s::devices::DeviceError(s::devices::DeviceErrorKind::order_mode_for_other_kind),
          field("orderMode", "only_table_devices")),
      row("device: store", s::devices::DeviceError(kFailure), kInternal),

      row("online order: none",
          s::online_orders::OnlineOrderError(s::online_orders::OnlineOrderErrorKind::not_found),
          not_found("online order")),
      row("online order: answered",
          s::online_orders::OnlineOrderError(s::online_orders::OnlineOrderErrorKind::answered,
                                             core::OnlineOrderStatus::rejected),
          conflict("online_order_answered", "Someone already answered this order",
                   R"({"status":"rejected"})")),
      row("online order: store", s::online_orders::OnlineOrderError(kFailure), kInternal),

      row("accept: the pre-order's refusal",
          s::online_orders::AcceptError(s::online_orders::OnlineOrderError(
              s::online_orders::OnlineOrderErrorKind::not_found)),
          not_found("online order")),
      row("accept: the cart's refusal",
          s::online_orders::AcceptError(CartError::line(1, "productId", "unavailable")),
          field("lines.1.productId", "unavailable")),
      row("accept: the order's refusal", s::online_orders::AcceptError(OrderError(OK::not_open)),
          conflict("order_not_open", "The order is already closed")),
      row("accept: the send's refusal",
          s::online_orders::AcceptError(
              s::orders::SendError(s::orders::SendErrorKind::station_closed, "Tacos")),
          conflict("station_closed",
                   "Tacos: its work area is closed. Remove it or open the area.")),
      row("accept: a changed price",
          s::online_orders::AcceptError(s::online_orders::PriceChanged{12'500, 13'000}),
          conflict("online_order_price_changed",
                   "The menu changed: the register's total differs from the guest's",
                   R"({"onlineCents":12500,"registerCents":13000})")),
      row("accept: impossible amounts",
          s::online_orders::AcceptError(
              s::online_orders::ImpossibleAmounts{"the total -1200 is negative"}),
          Want{422, "online_order_impossible",
               "This order's amounts can't be right; reject it and call the guest",
               R"({"reason":"the total -1200 is negative"})", ""}),
      row("accept: store", s::online_orders::AcceptError(kFailure), kInternal),

      row("send: no order", s::orders::SendError(s::orders::SendErrorKind::not_found),
          not_found("order")),
      row("send: closed", s::orders::SendError(s::orders::SendErrorKind::not_open),
          conflict("order_not_open", "The order is already closed")),
      row("send: nothing new", s::orders::SendError(s::orders::SendErrorKind::nothing_to_send),
          conflict("nothing_to_send", "Everything was already sent")),
      row("send: a closed work area",
          s::orders::SendError(s::orders::SendErrorKind::station_closed, "Tacos"),
          conflict("station_closed",
                   "Tacos: its work area is closed. Remove it or open the area.")),
      row("send: store", s::orders::SendError(kFailure), kInternal),

      row("payment: no order", PaymentError(PK::order_not_found), not_found("order")),
      row("payment: closed", PaymentError(PK::order_not_open),
          conflict("order_not_open", "The order is already closed")),
      row("payment: no such line", PaymentError(PK::unknown_item, "it-9"),
          field("itemIds", "unknown")),
      row("payment: a paid line", PaymentError(PK::item_already_paid, "it-1"),
          conflict("item_already_paid", "That item was already paid", R"({"itemId":"it-1"})")),
      row("payment: a refunded line", PaymentError(PK::item_refunded, "it-1"),
          conflict("item_refunded", "That item's payment was refunded; take it again by amount",
                   R"({"itemId":"it-1"})")),
      row("payment: more than owed", PaymentError(PK::overpayment, "", 1250),
          conflict("overpayment", "The amount is more than what is owed",
                   R"({"balanceCents":1250})")),
      row("payment: nothing to apply", PaymentError(PK::zero_amount),
          field("amountCents", "out_of_range")),
      row("payment: a card for another amount", PaymentError(PK::card_mismatch),
          field("tenderedCents", "card_mismatch")),
      row("payment: too little cash", PaymentError(PK::tender_too_low),
          field("tenderedCents", "too_low")),
      row("refund: no payment", PaymentError(PK::payment_not_found), not_found("payment")),
      row("refund: too large", PaymentError(PK::refund_too_large, "", 700),
          conflict("refund_too_large", "That is more than what is left to refund",
                   R"({"refundableCents":700})")),
      row("payment or refund: another's key", PaymentError(PK::key_reused),
          {422, "idempotency_key_reused",
           "This Idempotency-Key was already used for a different request", "", ""}),
      row("payment: store", PaymentError(kFailure), kInternal),

      row("void or discount: no order",
          s::adjustments::AdjustmentError(s::adjustments::AdjustmentErrorKind::not_found),
          not_found("order")),
      row("void or discount: closed",
          s::adjustments::AdjustmentError(s::adjustments::AdjustmentErrorKind::not_open),
          conflict("order_not_open", "The order is already closed")),
      row("void or discount: no such line",
          s::adjustments::AdjustmentError(s::adjustments::AdjustmentErrorKind::unknown_item),
          field("lines", "unknown_item")),
      row("void: a paid line",
          s::adjustments::AdjustmentError(s::adjustments::AdjustmentErrorKind::item_already_paid,
                                          "it-1"),
          conflict("item_already_paid", "That item was paid; refund the payment instead",
                   R"({"itemId":"it-1"})")),
      row("void or discount: below paid",
          s::adjustments::AdjustmentError(s::adjustments::AdjustmentErrorKind::below_paid),
          conflict("below_paid", "The order total can't go below what was already paid")),
      row("void: money on the order",
          s::adjustments::AdjustmentError(s::adjustments::AdjustmentErrorKind::order_has_payments),
          conflict("order_has_payments", "Refund the payments before voiding the order")),
      row("void or discount: store", s::adjustments::AdjustmentError(kFailure), kInternal),

      row("guest request: none",
          s::service_requests::ServiceRequestError(
              s::service_requests::ServiceRequestErrorKind::not_found),
          not_found("request")),
      row("guest request: no table",
          s::service_requests::ServiceRequestError(
              s::service_requests::ServiceRequestErrorKind::table_not_found),
          field("tableId", "unknown")),
      row("guest request: handled",
          s::service_requests::ServiceRequestError(
              s::service_requests::ServiceRequestErrorKind::handled),
          conflict("request_handled", "Someone already took care of this request")),
      row("guest request: the order's refusal",
          s::service_requests::ServiceRequestError(OrderError(OK::sent_item_missing, "it-1")),
          sent_missing),
      row("guest request: store", s::service_requests::ServiceRequestError(kFailure), kInternal),

      row("plugin: unsupported", plugins::PluginError::unsupported(),
          conflict("plugin_unsupported", "This plugin doesn't do that")),
      row("plugin: not connected", plugins::PluginError::not_connected(),
          conflict("plugin_not_connected", "This plugin isn't connected to its account")),
      row("plugin: its service", plugins::PluginError::cloud("connect timed out"),
          {502, "plugin_cloud_unreachable",
           "Couldn't reach the plugin's service. Check the internet connection and try again", "",
           "plugin cloud error: connect timed out\n"}),
      row("plugin: an address it will not send to",
          plugins::PluginError::address_refused("the address http://192.0.2.1 is not https"),
          {409, "plugin_address_refused",
           "The service's address was refused: it must be https (plain http only to this "
           "computer)",
           R"({"reason":"the address http://192.0.2.1 is not https"})", ""}),
      row("plugin: anything else", plugins::PluginError::other("bad frame"),
          {500, "internal_error", "Something went wrong on the hub", "",
           "plugin error: bad frame\n"}),
      row("plugin: store", plugins::PluginError(kFailure), kInternal),

      row("pairing: no code", PairingSlot::Failure::no_code,
          {403, "pairing_failed", "There's no pairing code on the main POS right now.", "", ""}),
      row("pairing: expired", PairingSlot::Failure::expired,
          {403, "pairing_failed", "The code expired. Show a new one on the main POS.", "", ""}),
      row("pairing: wrong code", PairingSlot::Failure::wrong_code,
          {403, "pairing_failed", "That code doesn't match the one on the main POS.", "", ""}),

      row("PIN hashing: queue full", core::WorkPool::Refusal::busy,
          {503, "busy", "The hub is busy checking PINs. Try again in a moment.",
           R"({"retryAfterMs":100})", ""}),
      row("PIN hashing: waited too long", core::WorkPool::Refusal::timed_out,
          {503, "busy", "The hub is busy checking PINs. Try again in a moment.",
           R"({"retryAfterMs":1000})", ""}),
      row("PIN try: locked",
          core::PinAttempts::Refusal{core::PinAttempts::Refusal::Reason::locked, 50'000},
          {429, "too_many_attempts", "Too many wrong PINs. Wait a moment and try again.",
           R"({"retryAfterMs":50000})", ""}),
      row("PIN try: the other tries still being checked",
          core::PinAttempts::Refusal{core::PinAttempts::Refusal::Reason::busy, 1000},
          {503, "busy", "The hub is busy checking PINs. Try again in a moment.",
           R"({"retryAfterMs":1000})", ""}),
  };
}

TEST(ErrorConversions, EveryCaseOfEveryDomainErrorAnswersAsTheApiSays) {
  std::map<std::type_index, std::set<int>> seen;
  std::map<std::type_index, int> cases;
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.name);
    ::testing::internal::CaptureStderr();
    const ApiError api = r.convert();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(api.status, r.want.status);
    EXPECT_EQ(api.code, r.want.code);
    EXPECT_EQ(api.message, r.want.message);
    EXPECT_EQ(api.details ? core::json::to_compact(*api.details) : std::string(), r.want.details);
    EXPECT_EQ(logged, r.want.logged);
    seen[r.domain].insert(r.kind);
    cases[r.domain] = r.cases;
  }
  // Every domain error with a row has a row for each of its cases.
  for (const auto& [domain, count] : cases) {
    SCOPED_TRACE(domain.name());
    if (count == 0) continue;
    EXPECT_EQ(seen[domain].size(), static_cast<std::size_t>(count));
  }
}

}  // namespace
}  // namespace kelpo::hub
