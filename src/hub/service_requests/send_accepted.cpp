#include "hub/service_requests/send_accepted.hpp"
#include "hub/errors/orders.hpp"
#include "hub/errors/service_requests.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub/orders/stock_gate.hpp"
#include "store/devices/devices.hpp"
#include "store/orders/order_read.hpp"
#include "store/orders/order_send.hpp"
#include "store/service_requests/service_requests.hpp"
#include "store/settings_readers.hpp"
#include "store/try.hpp"

namespace kelpo::hub::service_requests {

std::expected<bool, ApiError> kitchen_mode(store::db::Connection& tx,
                                           const core::ServiceRequest& request, bool has_order) {
  if (!has_order || !request.device_id) return false;
  // A tablet unpaired since it asked no longer speaks for the kitchen.
  KELPO_TRY_ASSIGN(const auto device, store::devices::get(tx, *request.device_id));
  return device && device->order_mode == core::OrderMode::Kitchen;
}

std::expected<SentRequest, ApiError> send_accepted(store::db::WriteTransaction& tx,
                                                   std::string_view request_id,
                                                   const core::Order& order, const Sender& sender,
                                                   std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto settings, store::inventory::settings(tx));
  // Stock taken only when paid is looked at by the payment, not here.
  if (settings.deduct_on == core::DeductOn::Sent) {
    KELPO_TRY_ASSIGN(const auto unsent, store::orders::unsent_item_ids(tx, order.id));
    if (sender.who != nullptr && sender.request != nullptr) {
      KELPO_TRY(hub::orders::enforce_stock_policy(tx,
                                                  {.who = *sender.who,
                                                   .request = *sender.request,
                                                   .order_id = order.id,
                                                   .item_ids = unsent,
                                                   .confirm_low_stock = sender.confirm_low_stock,
                                                   .settings = &settings},
                                                  now_ms));
    } else {
      KELPO_TRY(hub::orders::refuse_any_shortage(tx, unsent));
    }
  }
  std::optional<std::string_view> staff_id;
  if (sender.who != nullptr) staff_id = sender.who->staff.id;
  KELPO_TRY_ASSIGN(auto sent, store::orders::send_to_kitchen(tx, order.id, staff_id, now_ms,
                                                             nullptr, &settings));
  KELPO_TRY_ASSIGN(auto tickets,
                   printing::kitchen_jobs(tx, sent.order, sent.sent_item_ids, now_ms));
  KELPO_TRY_ASSIGN(auto request, store::service_requests::mark_sent(tx, request_id));
  return SentRequest{
      .request = std::move(request), .order = std::move(sent.order), .tickets = std::move(tickets)};
}

}  // namespace kelpo::hub::service_requests
