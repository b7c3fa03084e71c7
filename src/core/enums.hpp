#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/sale_enums.hpp"  // Change, Method, CashKind

// The closed sets of choices that requests carry and the database keeps as text. Each
// enumeration has one fixed list of lower-case names; the order of the list is the order of
// the values. `parse` accepts exactly those names (case-sensitive, nothing trimmed).
//
// `Role` and `DeviceKind` carry one more value, `None`, that no request and no stored row can
// name: it is what a stored row holding an unknown name reads as, so that a damaged row grants
// no permissions and reaches no route instead of silently becoming a working role or device.
namespace kelpo::core {

enum class OrderType { DineIn, Takeout, Delivery };
enum class OrderStatus { Open, Paid, Voided, Merged };
enum class KitchenStatus { New, Preparing, Ready };
enum class PrinterKind { Network, Device, Bluetooth };
enum class ServiceKind { Order, Call, Bill };
enum class ServiceStatus { Pending, Accepted, Dismissed };
enum class OrderMode { Confirm, Kitchen };
enum class WhenClosed { Reroute, Hide };
enum class Role { Owner, Manager, Cashier, Waiter, Kitchen, None };
enum class DeviceKind { Register, Kds, Mobile, Table, None };

// Names of each enumeration in the order of its values. `what` names the enumeration in log
// lines. An enumeration with a `None` value lists one name fewer than it has values.
template <class E>
struct EnumNames;

#define KELPO_ENUM_NAMES(E, WHAT, ...)                                          \
  template <>                                                                   \
  struct EnumNames<E> {                                                         \
    static constexpr std::string_view what = WHAT;                              \
    static constexpr auto names = std::to_array<std::string_view>(__VA_ARGS__); \
  }

KELPO_ENUM_NAMES(OrderType, "order type", {"dine_in", "takeout", "delivery"});
KELPO_ENUM_NAMES(OrderStatus, "order status", {"open", "paid", "voided", "merged"});
KELPO_ENUM_NAMES(CashKind, "cash movement kind", {"in", "out"});
KELPO_ENUM_NAMES(Change, "ingredient change", {"remove", "extra"});
KELPO_ENUM_NAMES(KitchenStatus, "kitchen status", {"new", "preparing", "ready"});
KELPO_ENUM_NAMES(Method, "payment method", {"cash", "card"});
KELPO_ENUM_NAMES(PrinterKind, "printer kind", {"network", "device", "bluetooth"});
KELPO_ENUM_NAMES(ServiceKind, "service kind", {"order", "call", "bill"});
KELPO_ENUM_NAMES(ServiceStatus, "service status", {"pending", "accepted", "dismissed"});
KELPO_ENUM_NAMES(OrderMode, "order mode", {"confirm", "kitchen"});
KELPO_ENUM_NAMES(WhenClosed, "when-closed policy", {"reroute", "hide"});
KELPO_ENUM_NAMES(Role, "role", {"owner", "manager", "cashier", "waiter", "kitchen"});
KELPO_ENUM_NAMES(DeviceKind, "device kind", {"register", "kds", "mobile", "table"});

#undef KELPO_ENUM_NAMES

// The accepted names of E, in declared order (never includes "none").
template <class E>
constexpr std::span<const std::string_view> enum_names() {
  return EnumNames<E>::names;
}

// The text of a value. `Role::None` and `DeviceKind::None` are written "none".
template <class E>
constexpr std::string_view to_text(E value) {
  const auto index = static_cast<std::size_t>(value);
  constexpr auto& names = EnumNames<E>::names;
  return index < names.size() ? names[index] : std::string_view{"none"};
}

// Exact, case-sensitive match of a whole text against E's names; any other text is none.
template <class E>
constexpr std::optional<E> parse(std::string_view text) {
  constexpr auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Reads a name the store kept back into its value. A text that names no value is logged as a
// warning and read as the enumeration's fixed stand-in: `open`, `takeout`, `in`, `new`, `call`,
// `pending`, `reroute` and `confirm` for the enumerations that have one, and `None` for `Role`
// and `DeviceKind`, which must never fall back to a value that carries rights.
// Defined for OrderStatus, OrderType, CashKind, KitchenStatus, ServiceKind, ServiceStatus,
// WhenClosed, OrderMode, Role and DeviceKind.
template <class E>
E read_stored(std::string_view text);

template <>
OrderStatus read_stored<OrderStatus>(std::string_view text);
template <>
OrderType read_stored<OrderType>(std::string_view text);
template <>
CashKind read_stored<CashKind>(std::string_view text);
template <>
KitchenStatus read_stored<KitchenStatus>(std::string_view text);
template <>
ServiceKind read_stored<ServiceKind>(std::string_view text);
template <>
ServiceStatus read_stored<ServiceStatus>(std::string_view text);
template <>
WhenClosed read_stored<WhenClosed>(std::string_view text);
template <>
OrderMode read_stored<OrderMode>(std::string_view text);
template <>
Role read_stored<Role>(std::string_view text);
template <>
DeviceKind read_stored<DeviceKind>(std::string_view text);

}  // namespace kelpo::core
