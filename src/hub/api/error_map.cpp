#include "hub/api/error_map.hpp"
#include "core/json/write.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelpo::hub::error {

ApiError map_store_error(const store::StoreError& error) {
  return ApiError::internal(error.text());
}

ApiError map_staff_error(const store::staff::StaffError& e) {
  using Kind = store::staff::StaffError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("staff member");
    case Kind::owner_only:
      return ApiError(403, "forbidden", "Only an owner can manage owners");
    case Kind::self_deactivate:
      return ApiError(403, "forbidden", "You can't deactivate yourself");
    case Kind::self_remove:
      return ApiError(403, "forbidden", "You can't remove yourself");
    case Kind::last_owner:
      return ApiError(409, "last_owner", "The restaurant needs at least one active owner");
    case Kind::unknown_station:
      return field_error("stationId", "unknown");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "staff change failed");
}

ApiError map_menu_error(const store::menu::MenuError& e) {
  using Kind = store::menu::MenuError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such(e.noun());
    case Kind::unknown_category:
      return field_error("categoryId", "unknown");
    case Kind::unknown_tax_rate:
      return field_error("taxRateId", "unknown");
    case Kind::unknown_station:
      return field_error("stationId", "unknown");
    case Kind::barcode_taken:
      return ApiError(409, "barcode_taken", "Another product already uses this barcode");
    case Kind::category_not_empty:
      return ApiError(409, "category_not_empty", "Move or remove its products first");
    case Kind::tax_rate_in_use:
      return ApiError(409, "tax_rate_in_use", "Products still use this tax rate");
    case Kind::default_tax_rate:
      return ApiError(409, "default_tax_rate", "Choose another default rate first");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "menu change failed");
}

ApiError map_product_page_error(const store::recipe::RecipeError& e) {
  using Kind = store::recipe::RecipeError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such(e.what());
    case Kind::ingredient_missing:
      return field_error("lines", "unknown_ingredient");
    case Kind::price_count:
      return field_error("pricesCents", "invalid");
    case Kind::no_sizes:
      return field_error("sizes", "required");
    case Kind::menu:
      if (e.menu()) return map_menu_error(*e.menu());
      break;
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "product page change failed");
}

ApiError map_field_errors(const core::FieldErrors& errors) { return ApiError::validation(errors); }

ApiError map_read_error(const core::json::ReadError& error) {
  return ApiError(static_cast<std::uint16_t>(error.status()), std::string(error.code()),
                  error.api_message());
}

ApiError field_error(std::string_view field, std::string_view code) {
  return ApiError::validation_from({std::pair{field, code}});
}

ApiError busy_checking_pins(std::int64_t retry_after_ms) {
  core::json::Json details = core::json::Json::object();
  details["retryAfterMs"] = retry_after_ms;
  return ApiError(503, "busy", "The hub is busy checking PINs. Try again in a moment.")
      .with_details(std::move(details));
}

ApiError map_hashing_refusal(core::WorkPool::Refusal refusal) {
  // A full queue drains within a few hashes; a wait that ran out means a longer backlog.
  return busy_checking_pins(refusal == core::WorkPool::Refusal::busy ? 100 : 1000);
}

ApiError map_pin_refusal(const core::PinAttempts::Refusal& refusal) {
  if (refusal.reason == core::PinAttempts::Refusal::Reason::busy) {
    return busy_checking_pins(refusal.retry_after_ms);
  }
  core::json::Json details = core::json::Json::object();
  details["retryAfterMs"] = refusal.retry_after_ms;
  return ApiError(429, "too_many_attempts", "Too many wrong PINs. Wait a moment and try again.")
      .with_details(std::move(details));
}

ApiError no_such(std::string_view what) {
  return ApiError(404, "not_found", "No such " + std::string(what));
}

ApiError map_backups_error(const store::backup::BackupError& e) {
  using Kind = store::backup::BackupError::Kind;
  switch (e.kind()) {
    case Kind::no_database_file:
      return ApiError(409, "backups_unavailable", "This hub has no database file to back up");
    case Kind::unusable:
      return ApiError(422, "invalid_backup",
                      "That file isn't a usable kelpo backup (" + e.detail() + ")");
    case Kind::too_new:
      return ApiError(422, "backup_too_new", "That backup was made by a newer version of kelpo");
    case Kind::store:
      break;
  }
  if (const auto* io = e.store()->io()) {
    return ApiError(500, "backup_failed", "Couldn't write the backup: " + io->text);
  }
  return map_store_error(*e.store());
}

ApiError map_device_error(const store::devices::DeviceError& e) {
  using Kind = store::devices::DeviceError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("device");
    case Kind::unknown_table:
      return field_error("tableId", "unknown");
    case Kind::table_for_other_kind:
      return field_error("tableId", "only_table_devices");
    case Kind::order_mode_for_other_kind:
      return field_error("orderMode", "only_table_devices");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "device change failed");
}

ApiError map_pairing_failure(PairingSlot::Failure failure) {
  switch (failure) {
    case PairingSlot::Failure::no_code:
      return ApiError(403, "pairing_failed", "There's no pairing code on the main POS right now.");
    case PairingSlot::Failure::expired:
      return ApiError(403, "pairing_failed", "The code expired. Show a new one on the main POS.");
    case PairingSlot::Failure::wrong_code:
      break;
  }
  return ApiError(403, "pairing_failed", "That code doesn't match the one on the main POS.");
}

void write_cause_line(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

ApiError map_stations_error(const store::stations::StationError& e) {
  using Kind = store::stations::StationError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("work area");
    case Kind::no_such_printer:
      return field_error("printerIds", "unknown");
    case Kind::fallback_station:
      return ApiError(409, "fallback_station",
                      "The fallback work area always stays open; make another one the fallback "
                      "first");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "work area change failed");
}

ApiError map_inventory_error(const store::inventory::InventoryError& e) {
  using Kind = store::inventory::InventoryError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("ingredient");
    case Kind::in_use:
      return ApiError(409, "ingredient_in_use", "Remove it from recipes first");
    case Kind::unknown_category:
      return field_error("categoryId", "unknown");
    case Kind::category_not_found:
      return no_such("category");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "stock change failed");
}

ApiError map_floor_error(const store::floor::FloorError& e) {
  using Kind = store::floor::FloorError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such(e.what());
    case Kind::area_not_empty:
      return ApiError(409, "area_not_empty", "Move or remove its tables first");
    case Kind::table_in_use:
      return ApiError(409, "table_in_use", "The table has an open order");
    case Kind::same_table:
      return field_error("tableId", "same_table");
    case Kind::table_already_joined:
      return ApiError(409, "table_already_joined",
                      "One of the tables is already joined to another; split it first");
    case Kind::table_not_joined:
      return ApiError(409, "table_not_joined", "The table isn't joined to another");
    case Kind::order_not_open:
      return ApiError(409, "order_not_open", "The order is already closed");
    case Kind::order_has_payments:
      return ApiError(409, "order_has_payments",
                      "That order already has payments. Charge or refund them first.");
    case Kind::order_has_discount:
      return ApiError(409, "order_has_discount",
                      "That order has a discount on the whole order. Remove it first.");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "floor change failed");
}

ApiError map_kitchen_error(const store::kitchen::KitchenError& e) {
  if (e.kind() == store::kitchen::KitchenError::Kind::not_sent) {
    return field_error("itemIds", "not_sent");
  }
  return ApiError::internal(e.store() ? e.store()->text() : "kitchen change failed");
}

ApiError map_cart_error(const store::cart::CartError& e) {
  using Kind = store::cart::CartError::Kind;
  switch (e.kind()) {
    case Kind::line_invalid:
      return field_error("lines." + std::to_string(e.index()) + "." + e.field(), e.code());
    case Kind::no_lines:
      return field_error("lines", "required");
    case Kind::store_failure:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "cart pricing failed");
}

ApiError map_orders_error(const store::orders::OrderError& e) {
  using Kind = store::orders::OrderError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("order");
    case Kind::not_open:
      return ApiError(409, "order_not_open", "The order is already closed");
    case Kind::unknown_table:
      return field_error("tableId", "unknown");
    case Kind::table_occupied:
      return ApiError(409, "table_occupied", "That table already has an open order");
    case Kind::table_joined:
      return ApiError(409, "table_joined", "That table is joined to another; use that one");
    case Kind::sent_item_missing: {
      core::json::Json details = core::json::Json::object();
      details["itemId"] = e.what();
      return ApiError(409, "sent_item_missing",
                      "Items already sent to the kitchen can only be voided")
          .with_details(std::move(details));
    }
    case Kind::unknown_item:
      return field_error("lines", "unknown_item");
    case Kind::duplicate_item:
      return field_error("lines", "duplicate");
    case Kind::below_paid:
      return ApiError(409, "below_paid", "The order total can't go below what was already paid");
    case Kind::same_order:
      return field_error("fromOrderId", "same_order");
    case Kind::order_has_payments:
      return ApiError(409, "order_has_payments",
                      "That order already has payments. Charge or refund them first.");
    case Kind::order_has_discount:
      return ApiError(409, "order_has_discount",
                      "That order has a discount on the whole order. Remove it first.");
    case Kind::idempotency_key_reused:
      return ApiError(422, "idempotency_key_reused",
                      "This Idempotency-Key was already used for a different request");
    case Kind::key_in_use:
      return ApiError(409, "request_in_progress",
                      "The original request with this Idempotency-Key is still running");
    case Kind::cart:
      if (e.cart()) return map_cart_error(*e.cart());
      break;
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "order change failed");
}

Response print_outcome(const std::vector<core::PrintFailure>& failures) {
  if (failures.empty()) return Response::empty(204);
  core::json::Json details = core::json::Json::object();
  details["printErrors"] = core::json::to_json(failures);
  return ApiError(503, "printer_error",
                  failures.front().printer_name + " didn't print: " + failures.front().message)
      .with_details(std::move(details));
}

ApiError map_shifts_error(const store::shifts::ShiftError& e) {
  using Kind = store::shifts::ShiftError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("shift");
    case Kind::already_open:
      return ApiError(409, "shift_already_open", "A shift is already open");
    case Kind::closed:
      return ApiError(409, "shift_closed", "That shift is already closed");
    case Kind::count:
      std::fprintf(stderr, "shift close count: %s\n", e.what().c_str());
      return field_error("ingredientCounts", "unknown");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "shift change failed");
}

std::expected<void, ApiError> require_open_shift(store::db::Connection& tx) {
  auto open = store::shifts::open_shift_id(tx);
  if (!open) return std::unexpected(map_store_error(open.error()));
  if (!*open) return std::unexpected(ApiError(409, "no_open_shift", "Open a shift before taking money"));
  return {};
}


ApiError map_plugin_error(const plugins::PluginError& e) {
  using Kind = plugins::PluginError::Kind;
  switch (e.kind()) {
    case Kind::store:
      return map_store_error(*e.store_error());
    case Kind::unsupported:
      return ApiError(409, "plugin_unsupported", "This plugin doesn't do that");
    case Kind::not_connected:
      return ApiError(409, "plugin_not_connected", "This plugin isn't connected to its account");
    case Kind::cloud:
      write_cause_line("plugin cloud error: ", e.detail());
      return ApiError(502, "plugin_cloud_unreachable",
                      "Couldn't reach the plugin's service. Check the internet connection and "
                      "try again");
    case Kind::other:
      break;
  }
  write_cause_line("plugin error: ", e.detail());
  return internal_error();
}

ApiError map_online_order_error(const store::online_orders::OnlineOrderError& e) {
  using Kind = store::online_orders::OnlineOrderError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("online order");
    case Kind::answered: {
      core::json::Json details = core::json::Json::object();
      details["status"] = core::json::to_text(e.status());
      return ApiError(409, "online_order_answered", "Someone already answered this order")
          .with_details(std::move(details));
    }
    case Kind::store:
      break;
  }
  return map_store_error(*e.store());
}

ApiError map_accept_error(const store::online_orders::AcceptError& e) {
  struct Convert {
    ApiError operator()(const store::online_orders::OnlineOrderError& x) const {
      return map_online_order_error(x);
    }
    ApiError operator()(const store::cart::CartError& x) const { return map_cart_error(x); }
    ApiError operator()(const store::orders::OrderError& x) const { return map_orders_error(x); }
    ApiError operator()(const store::orders::SendError& x) const { return map_send_error(x); }
    ApiError operator()(const store::online_orders::PriceChanged& x) const {
      core::json::Json details = core::json::Json::object();
      details["onlineCents"] = x.online_cents;
      details["registerCents"] = x.register_cents;
      return ApiError(409, "online_order_price_changed",
                      "The menu changed: the register's total differs from the guest's")
          .with_details(std::move(details));
    }
  };
  return std::visit(Convert{}, e.cause());
}

ApiError map_send_error(const store::orders::SendError& e) {
  using Kind = store::orders::SendError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("order");
    case Kind::not_open:
      return ApiError(409, "order_not_open", "The order is already closed");
    case Kind::nothing_to_send:
      return ApiError(409, "nothing_to_send", "Everything was already sent");
    case Kind::station_closed:
      return ApiError(409, "station_closed",
                      e.what() + ": its work area is closed. Remove it or open the area.");
    case Kind::store:
      break;
  }
  if (e.store()) return map_store_error(*e.store());
  return ApiError::internal("send failed");
}

ApiError map_payments_error(const store::payments::PaymentError& e) {
  using Kind = store::payments::PaymentError::Kind;
  core::json::Json details = core::json::Json::object();
  switch (e.kind()) {
    case Kind::order_not_found:
      return no_such("order");
    case Kind::order_not_open:
      return ApiError(409, "order_not_open", "The order is already closed");
    case Kind::unknown_item:
      return field_error("itemIds", "unknown");
    case Kind::item_already_paid:
      details["itemId"] = e.what();
      return ApiError(409, "item_already_paid", "That item was already paid")
          .with_details(std::move(details));
    case Kind::item_refunded:
      details["itemId"] = e.what();
      return ApiError(409, "item_refunded",
                      "That item's payment was refunded; take it again by amount")
          .with_details(std::move(details));
    case Kind::overpayment:
      details["balanceCents"] = e.cents();
      return ApiError(409, "overpayment", "The amount is more than what is owed")
          .with_details(std::move(details));
    case Kind::zero_amount:
      return field_error("amountCents", "out_of_range");
    case Kind::card_mismatch:
      return field_error("tenderedCents", "card_mismatch");
    case Kind::tender_too_low:
      return field_error("tenderedCents", "too_low");
    case Kind::payment_not_found:
      return no_such("payment");
    case Kind::refund_too_large:
      details["refundableCents"] = e.cents();
      return ApiError(409, "refund_too_large", "That is more than what is left to refund")
          .with_details(std::move(details));
    case Kind::key_reused:
      // As the idempotency layer and the order routes answer it: one code, one answer.
      return ApiError(422, "idempotency_key_reused",
                      "This Idempotency-Key was already used for a different request");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "payment failed");
}

ApiError map_adjustments_error(const store::adjustments::AdjustmentError& e) {
  using Kind = store::adjustments::AdjustmentError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("order");
    case Kind::not_open:
      return ApiError(409, "order_not_open", "The order is already closed");
    case Kind::unknown_item:
      return field_error("lines", "unknown_item");
    case Kind::item_already_paid: {
      core::json::Json details = core::json::Json::object();
      details["itemId"] = e.what();
      return ApiError(409, "item_already_paid", "That item was paid; refund the payment instead")
          .with_details(std::move(details));
    }
    case Kind::below_paid:
      return ApiError(409, "below_paid", "The order total can't go below what was already paid");
    case Kind::order_has_payments:
      return ApiError(409, "order_has_payments", "Refund the payments before voiding the order");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "order change failed");
}

ApiError map_service_requests_error(const store::service_requests::ServiceRequestError& e) {
  using Kind = store::service_requests::ServiceRequestError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("request");
    case Kind::table_not_found:
      return field_error("tableId", "unknown");
    case Kind::handled:
      return ApiError(409, "request_handled", "Someone already took care of this request");
    case Kind::orders:
      return map_orders_error(*e.orders());
    case Kind::store:
      break;
  }
  return map_store_error(*e.store());
}

}  // namespace kelpo::hub::error
