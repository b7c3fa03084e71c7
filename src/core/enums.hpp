#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// The closed sets of choices that requests carry and the database keeps as text. Each
// enumeration's lower-case texts are written once, in its `describe` descriptor (the order of
// the texts is the order of the values); reading and writing JSON, `parse`, `to_text` and
// `read_stored` all take them from there. Texts match exactly (case-sensitive, nothing trimmed).
//
// `Role` and `DeviceKind` carry one more value, `None`, that no request and no stored row can
// name: it is what a stored row holding an unknown text reads as, so that a damaged row grants no
// permissions and reaches no route instead of silently becoming a working role or device. It is
// written as "none" (answers still list such a row, visibly without a role) but never read, and
// the published schema does not list it.
//
// The enumerations the store keeps name their `stored_stand_in` beside their descriptor: what
// `read_stored` (core/stored_enum.hpp) reads a stored text naming no value as. `Role` and
// `DeviceKind` stand in as `None`, never as a value that carries rights.
namespace kelpo::core {

enum class OrderType { DineIn, Takeout, Delivery };
constexpr auto describe(json::For<OrderType>) {
  return json::enumeration<OrderType>("OrderType", {"dine_in", "takeout", "delivery"});
}
constexpr StoredStandIn<OrderType> stored_stand_in(json::For<OrderType>) {
  return {OrderType::Takeout, "order type"};
}

enum class OrderStatus { Open, Paid, Voided, Merged };
constexpr auto describe(json::For<OrderStatus>) {
  return json::enumeration<OrderStatus>("OrderStatus", {"open", "paid", "voided", "merged"});
}
constexpr StoredStandIn<OrderStatus> stored_stand_in(json::For<OrderStatus>) {
  return {OrderStatus::Open, "order status"};
}

enum class KitchenStatus { New, Preparing, Ready };
constexpr auto describe(json::For<KitchenStatus>) {
  return json::enumeration<KitchenStatus>("KitchenStatus", {"new", "preparing", "ready"})
      .doc("Where a sent item is in the kitchen.");
}
constexpr StoredStandIn<KitchenStatus> stored_stand_in(json::For<KitchenStatus>) {
  return {KitchenStatus::New, "kitchen status"};
}

enum class PrinterKind { Network, Device, Bluetooth };
constexpr auto describe(json::For<PrinterKind>) {
  return json::enumeration<PrinterKind>("PrinterKind", {"network", "device", "bluetooth"});
}

enum class ServiceKind { Order, Call, Bill };
constexpr auto describe(json::For<ServiceKind>) {
  return json::enumeration<ServiceKind>("ServiceKind", {"order", "call", "bill"});
}
constexpr StoredStandIn<ServiceKind> stored_stand_in(json::For<ServiceKind>) {
  return {ServiceKind::Call, "service kind"};
}

enum class ServiceStatus { Pending, Accepted, Dismissed };
constexpr auto describe(json::For<ServiceStatus>) {
  return json::enumeration<ServiceStatus>("ServiceStatus", {"pending", "accepted", "dismissed"});
}
constexpr StoredStandIn<ServiceStatus> stored_stand_in(json::For<ServiceStatus>) {
  return {ServiceStatus::Pending, "service status"};
}

enum class OrderMode { Confirm, Kitchen };
constexpr auto describe(json::For<OrderMode>) {
  return json::enumeration<OrderMode>("OrderMode", {"confirm", "kitchen"})
      .doc("What a guest tablet does with an order request.");
}
constexpr StoredStandIn<OrderMode> stored_stand_in(json::For<OrderMode>) {
  return {OrderMode::Confirm, "order mode"};
}

enum class WhenClosed { Reroute, Hide };
constexpr auto describe(json::For<WhenClosed>) {
  return json::enumeration<WhenClosed>("WhenClosed", {"reroute", "hide"})
      .doc("What a closed station does with its products.");
}
constexpr StoredStandIn<WhenClosed> stored_stand_in(json::For<WhenClosed>) {
  return {WhenClosed::Reroute, "when-closed policy"};
}

enum class Role { Owner, Manager, Cashier, Waiter, Kitchen, None };
constexpr auto describe(json::For<Role>) {
  return json::enumeration<Role>("Role", {"owner", "manager", "cashier", "waiter", "kitchen"})
      .written_only(Role::None, "none");
}
constexpr StoredStandIn<Role> stored_stand_in(json::For<Role>) { return {Role::None, "role"}; }

enum class DeviceKind { Register, Kds, Mobile, Table, None };
constexpr auto describe(json::For<DeviceKind>) {
  return json::enumeration<DeviceKind>("DeviceKind", {"register", "kds", "mobile", "table"})
      .written_only(DeviceKind::None, "none");
}
constexpr StoredStandIn<DeviceKind> stored_stand_in(json::For<DeviceKind>) {
  return {DeviceKind::None, "device kind"};
}

// The kind of a realtime alert; only ever written.
enum class AlertKind { Ready, Call, Bill, TabletOrder, OnlineOrder };
constexpr auto describe(json::For<AlertKind>) {
  return json::enumeration<AlertKind>("AlertKind",
                                      {"ready", "call", "bill", "tablet_order", "online_order"});
}

// The texts of E that are read and published, in declared order (never "none").
template <class E>
constexpr std::span<const std::string_view> enum_names() {
  return json::descriptor<E>.texts;
}

// The text of a value, for logs and stored columns: the same text JSON writes ("none" for
// `Role::None` and `DeviceKind::None`).
template <class E>
constexpr std::string_view to_text(E value) {
  return json::descriptor<E>.text(value);
}

// Exact, case-sensitive match of a whole text against E's texts; any other text is none.
template <class E>
constexpr std::optional<E> parse(std::string_view text) {
  return json::descriptor<E>.find(text);
}

}  // namespace kelpo::core
