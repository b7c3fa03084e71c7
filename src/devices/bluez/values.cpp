#include "devices/bluez/values.hpp"

namespace kelpo::devices::bluez {
namespace {

template <class T>
std::optional<T> get(const Properties& properties, const std::string& name) {
  const auto hit = properties.find(name);
  if (hit == properties.end()) return std::nullopt;
  if (const auto* value = std::get_if<T>(&hit->second)) return *value;
  return std::nullopt;
}

}  // namespace

std::optional<bool> bool_of(const Properties& properties, const std::string& name) {
  return get<bool>(properties, name);
}
std::optional<std::int64_t> integer_of(const Properties& properties, const std::string& name) {
  return get<std::int64_t>(properties, name);
}
std::optional<std::string> text_of(const Properties& properties, const std::string& name) {
  return get<std::string>(properties, name);
}
std::vector<std::string> texts_of(const Properties& properties, const std::string& name) {
  return get<std::vector<std::string>>(properties, name).value_or(std::vector<std::string>{});
}

}  // namespace kelpo::devices::bluez
