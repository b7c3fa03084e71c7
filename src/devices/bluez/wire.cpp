#include "devices/bluez/wire.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace kelpo::devices::bluez::wire {
namespace {

// Fails the enclosing reader with a negative errno.
#define KELPO_DBUS_TRY(expression)    \
  do {                                \
    const int kelpo_r = (expression); \
    if (kelpo_r < 0) return kelpo_r;  \
  } while (false)

template <class T>
int read_basic(sd_bus_message* message, char type, Value& out) {
  T value{};
  KELPO_DBUS_TRY(sd_bus_message_read_basic(message, type, &value));
  out = static_cast<std::int64_t>(value);
  return 0;
}

// One variant's contents, already entered.
int read_value(sd_bus_message* message, std::string_view signature, Value& out) {
  if (signature == "b") {
    int value = 0;
    KELPO_DBUS_TRY(sd_bus_message_read_basic(message, 'b', &value));
    out = value != 0;
    return 0;
  }
  if (signature == "y") return read_basic<std::uint8_t>(message, 'y', out);
  if (signature == "n") return read_basic<std::int16_t>(message, 'n', out);
  if (signature == "q") return read_basic<std::uint16_t>(message, 'q', out);
  if (signature == "i") return read_basic<std::int32_t>(message, 'i', out);
  if (signature == "u") return read_basic<std::uint32_t>(message, 'u', out);
  if (signature == "s" || signature == "o") {
    std::string text;
    KELPO_DBUS_TRY(read_text(message, signature[0], text));
    out = std::move(text);
    return 0;
  }
  if (signature == "as" || signature == "ao") {
    std::vector<std::string> texts;
    KELPO_DBUS_TRY(read_texts(message, texts));
    out = std::move(texts);
    return 0;
  }
  out = std::monostate{};
  return sd_bus_message_skip(message, std::string(signature).c_str());
}

}  // namespace

int read_text(sd_bus_message* message, char type, std::string& out) {
  const char* text = nullptr;
  KELPO_DBUS_TRY(sd_bus_message_read_basic(message, type, &text));
  out = text ? text : "";
  return 0;
}

int read_texts(sd_bus_message* message, std::vector<std::string>& out) {
  char** list = nullptr;
  KELPO_DBUS_TRY(sd_bus_message_read_strv(message, &list));
  out.clear();
  for (char** at = list; at && *at; ++at) {
    out.emplace_back(*at);
    std::free(*at);
  }
  std::free(list);
  return 0;
}

int read_properties(sd_bus_message* message, Properties& out) {
  KELPO_DBUS_TRY(sd_bus_message_enter_container(message, 'a', "{sv}"));
  for (;;) {
    const int entered = sd_bus_message_enter_container(message, 'e', "sv");
    KELPO_DBUS_TRY(entered);
    if (entered == 0) break;
    std::string name;
    KELPO_DBUS_TRY(read_text(message, 's', name));
    const char* contents = nullptr;
    KELPO_DBUS_TRY(sd_bus_message_peek_type(message, nullptr, &contents));
    KELPO_DBUS_TRY(sd_bus_message_enter_container(message, 'v', contents));
    KELPO_DBUS_TRY(read_value(message, contents ? contents : "", out[name]));
    KELPO_DBUS_TRY(sd_bus_message_exit_container(message));
    KELPO_DBUS_TRY(sd_bus_message_exit_container(message));
  }
  return sd_bus_message_exit_container(message);
}

int read_interfaces(sd_bus_message* message, Interfaces& out) {
  KELPO_DBUS_TRY(sd_bus_message_enter_container(message, 'a', "{sa{sv}}"));
  for (;;) {
    const int entered = sd_bus_message_enter_container(message, 'e', "sa{sv}");
    KELPO_DBUS_TRY(entered);
    if (entered == 0) break;
    std::string name;
    KELPO_DBUS_TRY(read_text(message, 's', name));
    KELPO_DBUS_TRY(read_properties(message, out[name]));
    KELPO_DBUS_TRY(sd_bus_message_exit_container(message));
  }
  return sd_bus_message_exit_container(message);
}

int read_objects(sd_bus_message* message, ManagedObjects& out) {
  KELPO_DBUS_TRY(sd_bus_message_enter_container(message, 'a', "{oa{sa{sv}}}"));
  for (;;) {
    const int entered = sd_bus_message_enter_container(message, 'e', "oa{sa{sv}}");
    KELPO_DBUS_TRY(entered);
    if (entered == 0) break;
    std::string path;
    KELPO_DBUS_TRY(read_text(message, 'o', path));
    KELPO_DBUS_TRY(read_interfaces(message, out[path]));
    KELPO_DBUS_TRY(sd_bus_message_exit_container(message));
  }
  return sd_bus_message_exit_container(message);
}

#undef KELPO_DBUS_TRY

}  // namespace kelpo::devices::bluez::wire
