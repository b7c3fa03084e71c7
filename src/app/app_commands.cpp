#include "app/app_commands.hpp"

#include <spdlog/spdlog.h>

#include <array>

#include "app/firewall/firewall.hpp"
#include "app/link/hub_link.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"

namespace kelpo::app {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 13> kCommands = {
    "join_hub",         "probe_hub",        "become_hub",       "leave_hub",     "log_error",
    "get_device",       "restart_app",      "fix_firewall",     "discover_hubs", "firewall_status",
    "open_area_window", "get_hub_endpoint", "take_area_handoff"};

constexpr std::array<std::string_view, 6> kMainThread = {
    "leave_hub", "log_error", "get_device", "restart_app", "open_area_window", "take_area_handoff"};

std::shared_ptr<spdlog::logger> hub_log() { return core::log::logger("kelpo_lib::hub"); }

std::string json_string(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

CommandReply ok(std::string json_text) { return {true, std::move(json_text)}; }
CommandReply fail(const CommandError& error) { return {false, json::write(error)}; }
CommandReply fail_text(std::string_view text) { return {false, json_string(text)}; }

std::string kind_name(json::Json::Kind kind) {
  switch (kind) {
    case json::Json::Kind::null:
      return "null";
    case json::Json::Kind::boolean:
      return "a boolean";
    case json::Json::Kind::string:
      return "a string";
    case json::Json::Kind::array:
      return "a sequence";
    case json::Json::Kind::object:
      return "a map";
    default:
      return "a number";
  }
}

std::string reading_error(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

}  // namespace

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool is_app_command(std::string_view name) {
  for (auto command : kCommands) {
    if (command == name) return true;
  }
  return false;
}

std::expected<std::string, std::string> text_arg(const json::Json& args, std::string_view key,
                                                 std::string_view command) {
  const json::Json* value = args.is_object() ? args.find(key) : nullptr;
  if (!value) {
    return std::unexpected(reading_error(
        key, command,
        "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  if (!value->is_string()) {
    return std::unexpected(reading_error(
        key, command, "invalid type: " + kind_name(value->kind()) + ", expected a string"));
  }
  return value->as_string();
}

std::expected<std::optional<std::string>, std::string> optional_text_arg(const json::Json& args,
                                                                         std::string_view key,
                                                                         std::string_view command) {
  const json::Json* value = args.is_object() ? args.find(key) : nullptr;
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) {
    return std::unexpected(reading_error(
        key, command, "invalid type: " + kind_name(value->kind()) + ", expected a string or null"));
  }
  return std::optional<std::string>{value->as_string()};
}

std::string ui_log_line(std::string_view context, std::string_view message) {
  const auto escape = [](std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\\') {
        out += "\\\\";
      } else if (c < 0x20 || c == 0x7f) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  };
  return "ui [" + escape(context) + "]: " + escape(message);
}

shell::WindowHost& AppCommands::windows() {
  static shell::NoWindows none;
  return hooks_.windows ? *hooks_.windows : none;
}

std::string AppCommands::device_view_json() const {
  json::Object view = json::Object::in_insertion_order();
  const auto role = controller_.role();
  if (!role) {
    view.set("role", "unset");
  } else if (std::holds_alternative<role::HubRole>(*role)) {
    view.set("role", "hub");
  } else {
    const auto& t = std::get<role::TerminalRole>(*role);
    const auto current = controller_.current_hub_address();
    view.set("role", "terminal");
    view.set("hubId", t.hub_id);
    view.set("hubName", t.hub_name ? json::Json(*t.hub_name) : json::Json(nullptr));
    view.set("address", t.address);
    view.set("currentAddress", current ? json::Json(*current) : json::Json(nullptr));
    view.set("fingerprint", t.fingerprint);
    view.set("deviceId", t.device_id);
    view.set("deviceName", t.device_name);
  }
  return json::to_compact(json::Json(std::move(view)));
}

bool AppCommands::invoke(CommandCall call, Reply reply) {
  if (!is_app_command(call.name)) return false;
  // Asynchronous without a task: the call waits as a queued answer, holding no thread while the
  // boot is pending (at a first launch, until a role is chosen).
  if (call.name == "get_hub_endpoint") {
    controller_.when_booted([reply](std::expected<HubEndpoint, std::string> endpoint) {
      if (!endpoint) return reply(fail_text(endpoint.error()));
      json::Object object = json::Object::in_insertion_order();
      object.set("url", endpoint->url);
      object.set("token", endpoint->token);
      reply(ok(json::to_compact(json::Json(std::move(object)))));
    });
    return true;
  }
  bool main_thread = false;
  for (auto name : kMainThread) main_thread = main_thread || name == call.name;
  if (!main_thread) {
    hooks_.spawn([this, call = std::move(call), reply = std::move(reply)]() mutable {
      // A task that throws still answers: the bridge waits for every call's reply.
      try {
        run_task(call, reply);
      } catch (const std::exception& e) {
        reply(fail(CommandError::make("internal", e.what())));
      } catch (...) {
        reply(fail(CommandError::make("internal", "the command's task failed")));
      }
    });
    return true;
  }
  const auto& name = call.name;
  if (name == "log_error") {
    auto context = text_arg(call.args, "context", name);
    if (!context) return reply(fail_text(context.error())), true;
    auto message = text_arg(call.args, "message", name);
    if (!message) return reply(fail_text(message.error())), true;
    hub_log()->error("{}", ui_log_line(*context, *message));
    reply(ok("null"));
  } else if (name == "get_device") {
    reply(ok(device_view_json()));
  } else if (name == "leave_hub") {
    const auto role = controller_.role();
    if (!role || !std::holds_alternative<role::TerminalRole>(*role)) {
      reply(fail(CommandError::make("not_a_terminal", command_text::kNotATerminal)));
      return true;
    }
    if (auto removed = role::remove(controller_.settings().data_dir); !removed) {
      reply(fail(CommandError::make("internal", removed.error())));
      return true;
    }
    controller_.stop();
    hooks_.restart();
  } else if (name == "restart_app") {
    controller_.stop();
    hooks_.restart();
  } else if (name == "open_area_window") {
    auto station = optional_text_arg(call.args, "stationId", name);
    if (!station) return reply(fail_text(station.error())), true;
    auto title = text_arg(call.args, "title", name);
    if (!title) return reply(fail_text(title.error())), true;
    auto handoff = text_arg(call.args, "handoff", name);
    if (!handoff) return reply(fail_text(handoff.error())), true;
    auto opened =
        area::open_area_window(windows(), handoffs_, *station, *title, std::move(*handoff));
    reply(opened ? ok("null") : fail_text(opened.error()));
  } else if (name == "take_area_handoff") {
    const auto handoff = handoffs_.take(call.window_label);
    reply(ok(handoff ? json_string(*handoff) : "null"));
  }
  return true;
}

void AppCommands::run_task(const CommandCall& call, const Reply& reply) {
  const auto& name = call.name;
  if (name == "become_hub") {
    auto became = controller_.become_hub();
    return reply(became ? ok("null") : fail(became.error()));
  }
  // Only Windows has the rules: elsewhere the state cannot be read and nothing is changed.
  if (name == "firewall_status") {
    return reply(ok(firewall::to_json({std::string(firewall::platform()), "unknown"})));
  }
  if (name == "fix_firewall") {
    // Only Windows has the rules this command replaces; elsewhere the refusal says why.
    const std::string_view platform = firewall::platform();
    const char* why = platform == "windows" ? command_text::kFirewallNotChanged
                      : platform == "linux" ? command_text::kFirewallNotManagedOnLinux
                      : platform == "macos" ? command_text::kFirewallNotManagedOnMacos
                                            : command_text::kFirewallNotManaged;
    return reply(fail(CommandError::make("firewall_not_changed", why)));
  }
  if (name == "probe_hub") {
    auto address = text_arg(call.args, "address", name);
    if (!address) return reply(fail_text(address.error()));
    auto fingerprint = optional_text_arg(call.args, "fingerprint", name);
    if (!fingerprint) return reply(fail_text(fingerprint.error()));
    auto probed = link::probe_hub(*address, *fingerprint);
    return reply(probed ? ok(link::to_json(*probed)) : fail(probed.error()));
  }
  if (name == "join_hub") {
    JoinRequest request;
    const std::pair<const char*, std::string*> members[] = {{"address", &request.address},
                                                            {"fingerprint", &request.fingerprint},
                                                            {"code", &request.code},
                                                            {"name", &request.name},
                                                            {"kind", &request.kind}};
    for (const auto& [key, target] : members) {
      auto value = text_arg(call.args, key, name);
      if (!value) return reply(fail_text(value.error()));
      *target = std::move(*value);
    }
    auto joined = controller_.join_hub(request);
    return reply(joined ? ok("null") : fail(joined.error()));
  }
  if (name == "discover_hubs") {
    std::expected<std::vector<client::discover::DiscoveredHub>, std::string> found;
    try {
      found = hooks_.discover ? hooks_.discover()
                              : client::discover::find_hubs(std::chrono::seconds(3));
    } catch (const std::exception& e) {
      return reply(fail(CommandError::make("internal", e.what())));
    }
    if (!found) return reply(fail(CommandError::make("discovery_failed", found.error())));
    return reply(ok(json::to_compact(client::discover::to_json(*found))));
  }
}

}  // namespace kelpo::app
