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

template <class E>
E read_or(std::string_view text, E stand_in) {
  if (auto value = parse<E>(text)) return *value;
  const bool cut = text.size() > kLoggedTextLimit;
  core_logger()->warn("stored {} \"{}{}\" is not a known name; read as {}", EnumNames<E>::what,
                      text.substr(0, kLoggedTextLimit), cut ? "..." : "", to_text(stand_in));
  return stand_in;
}

}  // namespace

template <>
OrderStatus read_stored<OrderStatus>(std::string_view text) {
  return read_or(text, OrderStatus::Open);
}
template <>
OrderType read_stored<OrderType>(std::string_view text) {
  return read_or(text, OrderType::Takeout);
}
template <>
CashKind read_stored<CashKind>(std::string_view text) {
  return read_or(text, CashKind::In);
}
template <>
KitchenStatus read_stored<KitchenStatus>(std::string_view text) {
  return read_or(text, KitchenStatus::New);
}
template <>
ServiceKind read_stored<ServiceKind>(std::string_view text) {
  return read_or(text, ServiceKind::Call);
}
template <>
ServiceStatus read_stored<ServiceStatus>(std::string_view text) {
  return read_or(text, ServiceStatus::Pending);
}
template <>
WhenClosed read_stored<WhenClosed>(std::string_view text) {
  return read_or(text, WhenClosed::Reroute);
}
template <>
OrderMode read_stored<OrderMode>(std::string_view text) {
  return read_or(text, OrderMode::Confirm);
}
template <>
Role read_stored<Role>(std::string_view text) {
  return read_or(text, Role::None);
}
template <>
DeviceKind read_stored<DeviceKind>(std::string_view text) {
  return read_or(text, DeviceKind::None);
}

}  // namespace kelpo::core
