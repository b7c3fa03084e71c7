#include "core/enums.hpp"

#include <spdlog/spdlog.h>

#include <memory>

namespace kelpo::core {
namespace {

std::shared_ptr<spdlog::logger> core_logger() {
  if (auto logger = spdlog::get("kelpo_core")) return logger;
  return spdlog::default_logger();
}

// A stored text is shown in the log at most this long, so a damaged row cannot flood it.
constexpr std::size_t kLoggedTextLimit = 64;

// `what` names the enumeration in the log line.
template <class E>
E read_or(std::string_view text, E stand_in, std::string_view what) {
  if (auto value = parse<E>(text)) return *value;
  const bool cut = text.size() > kLoggedTextLimit;
  core_logger()->warn("stored {} \"{}{}\" is not a known name; read as {}", what,
                      text.substr(0, kLoggedTextLimit), cut ? "..." : "", to_text(stand_in));
  return stand_in;
}

}  // namespace

template <>
OrderStatus read_stored<OrderStatus>(std::string_view text) {
  return read_or(text, OrderStatus::Open, "order status");
}
template <>
OrderType read_stored<OrderType>(std::string_view text) {
  return read_or(text, OrderType::Takeout, "order type");
}
template <>
CashKind read_stored<CashKind>(std::string_view text) {
  return read_or(text, CashKind::In, "cash movement kind");
}
template <>
KitchenStatus read_stored<KitchenStatus>(std::string_view text) {
  return read_or(text, KitchenStatus::New, "kitchen status");
}
template <>
ServiceKind read_stored<ServiceKind>(std::string_view text) {
  return read_or(text, ServiceKind::Call, "service kind");
}
template <>
ServiceStatus read_stored<ServiceStatus>(std::string_view text) {
  return read_or(text, ServiceStatus::Pending, "service status");
}
template <>
WhenClosed read_stored<WhenClosed>(std::string_view text) {
  return read_or(text, WhenClosed::Reroute, "when-closed policy");
}
template <>
OrderMode read_stored<OrderMode>(std::string_view text) {
  return read_or(text, OrderMode::Confirm, "order mode");
}
template <>
Role read_stored<Role>(std::string_view text) {
  return read_or(text, Role::None, "role");
}
template <>
DeviceKind read_stored<DeviceKind>(std::string_view text) {
  return read_or(text, DeviceKind::None, "device kind");
}

}  // namespace kelpo::core
