#include "store/online/online_order_accept.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/online/rules.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/orders/cart.hpp"
#include "store/orders/order_create.hpp"
#include "store/orders/order_send.hpp"
#include "store/try.hpp"

namespace kelpo::store::online_orders {
namespace {

// The payload of `online_order.not_sent`: the pre-order, the line the closed station holds back
// and the register order staff must send by hand.
struct NotSent {
  std::string id;
  std::string item;
  std::string order_id;
};

constexpr auto describe(core::json::For<NotSent>) {
  using core::json::field;
  return core::json::record<NotSent>("NotSent", field("id", &NotSent::id),
                                     field("item", &NotSent::item),
                                     field("orderId", &NotSent::order_id));
}

// What the register order's notes say: the guest's number first, so the kitchen and the counter
// can match the order to the guest who shows up with it.
std::string order_notes(const core::OnlineOrder& pre) {
  std::string notes = "Kelpo Online #" + std::to_string(pre.number);
  if (pre.notes) notes += " \u00b7 " + *pre.notes;
  return notes;
}

}  // namespace

AcceptResult<core::OnlineOrder> accept(db::WriteTransaction& tx, std::string_view id,
                                       std::string_view staff_id,
                                       std::optional<std::int64_t> ready_at, bool force,
                                       std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto pre, get_pending(tx, id));
  // Rows taken in before intake refused such money may still be pending.
  if (auto impossible = core::online::impossible_amounts(pre.total_cents, pre.lines)) {
    return std::unexpected(ImpossibleAmounts{impossible->text()});
  }

  std::vector<core::CartLine> lines;
  lines.reserve(pre.lines.size());
  for (const auto& line : pre.lines) lines.push_back(line.line);
  // A dish that can no longer be ordered fails before the price test, so `force` never lets it
  // through.
  KELPO_TRY_ASSIGN(const auto quote, cart::price_lines(tx, lines));
  if (quote.total_cents != pre.total_cents && !force) {
    return std::unexpected(
        PriceChanged{.online_cents = pre.total_cents, .register_cents = quote.total_cents});
  }

  core::OrderInput input;
  input.type = core::OrderType::Takeout;
  input.customer.name = pre.customer.name;
  input.customer.phone = pre.customer.phone;
  input.notes = order_notes(pre);
  input.lines.reserve(lines.size());
  for (auto& line : lines) input.lines.push_back({.line = std::move(line), .item_id = {}});
  const orders::CallerKey key{.caller = std::string(kChannel), .key = pre.id};
  KELPO_TRY_ASSIGN(const auto order, orders::create_order(tx, input, staff_id, key, now_ms,
                                                          {.channel = std::string(kChannel),
                                                           .scheduled_for = ready_at}));

  // Marked before any send: the service must hear "accepted" before the progress a send brings.
  KELPO_TRY_ASSIGN(auto accepted, mark_accepted(tx, id, order.id, ready_at, staff_id, now_ms));
  if (!accepted.due_now) return std::move(accepted.order);

  KELPO_TRY(send_to_kitchen(tx, id, order.id, staff_id, now_ms));
  KELPO_TRY_ASSIGN(auto reread, get(tx, id));
  if (!reread) return std::unexpected(OnlineOrderError(OnlineOrderError::Kind::not_found));
  return std::move(*reread);
}

AcceptResult<void> send_to_kitchen(db::WriteTransaction& tx, std::string_view id,
                                   std::string_view order_id,
                                   std::optional<std::string_view> staff_id, std::int64_t now_ms) {
  // The stamp is what makes the send happen once, whoever calls (the accept or the plugin's
  // periodic work, possibly after another device already ran it).
  KELPO_TRY_ASSIGN(
      const auto stamped,
      tx.query("SELECT kitchen_sent_at FROM plugin_kelpo_online_order WHERE id = ?", id)
          .fetch_optional_scalar<std::optional<std::int64_t>>());
  if (!stamped) return std::unexpected(OnlineOrderError(OnlineOrderError::Kind::not_found));
  if (*stamped) return {};

  auto sent = orders::send_to_kitchen(tx, order_id, staff_id, now_ms);
  if (!sent) {
    using Kind = orders::SendError::Kind;
    switch (sent.error().kind()) {
      case Kind::not_open:
      case Kind::nothing_to_send:
        break;  // paid, voided or sent by hand already: nothing is left for the kitchen
      case Kind::station_closed: {
        // Stamped all the same, since nothing would retry the send; the event puts the order
        // in front of the registers so that staff send it by hand once the station opens.
        const std::string& item = sent.error().what();
        std::fprintf(stderr, "online order %.*s: %s's work area is closed; send it by hand\n",
                     static_cast<int>(id.size()), id.data(), item.c_str());
        KELPO_TRY(events::append(tx, {.type = EventType::OnlineOrderNotSent,
                                      .entity_id = id,
                                      .payload = NotSent{.id = std::string(id),
                                                         .item = item,
                                                         .order_id = std::string(order_id)},
                                      .staff_id = staff_id}));
        break;
      }
      case Kind::not_found:
      case Kind::store:
        return std::unexpected(std::move(sent).error());
    }
  }
  KELPO_TRY(mark_kitchen_sent(tx, id, now_ms));
  return {};
}

}  // namespace kelpo::store::online_orders
