#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/area_windows.hpp"
#include "app/hub_controller.hpp"
#include "app/shell/window_host.hpp"
#include "client/discovery.hpp"
#include "core/json/value.hpp"

namespace kelpo::app {

// One call from the interface through the command bridge.
struct CommandCall {
  std::string name;
  core::json::Json args;  // the arguments object
  std::string window_label;
};

// The answer to a call: the JSON text of the success value, or of the failure (a CommandError
// object or a bare JSON string).
struct CommandReply {
  bool ok = false;
  std::string json;
};

using Reply = std::function<void(CommandReply)>;

// What the commands need from the shell.
struct ShellHooks {
  // Runs `work` as a task off the calling thread (task commands).
  std::function<void(std::function<void()>)> spawn;
  // Restarts the program; never returns in the real shell.
  std::function<void()> restart;
  // The network browse behind `discover_hubs`; empty: a 3-second browse on the mDNS port.
  std::function<std::expected<std::vector<client::discover::DiscoveredHub>, std::string>()>
      discover;
  // The shell's windows; empty: a host without windows.
  std::shared_ptr<shell::WindowHost> windows;
};

// The text the shell answers for a name that is no command.
std::string not_found_text(std::string_view name);
// The thirteen command names, compared byte for byte.
bool is_app_command(std::string_view name);

// A text argument: present and a JSON string, else the reading error text.
std::expected<std::string, std::string> text_arg(const core::json::Json& args, std::string_view key,
                                                 std::string_view command);
// A text-or-null argument: absent and null give none.
std::expected<std::optional<std::string>, std::string> optional_text_arg(
    const core::json::Json& args, std::string_view key, std::string_view command);

// "ui [context]: message" with control characters and line breaks escaped, so an interface
// text cannot forge a log line.
std::string ui_log_line(std::string_view context, std::string_view message);

// The app commands' dispatcher. `invoke` answers false for an unknown name (the caller answers
// `not_found_text`); otherwise the command answers through `reply`, on this thread for the
// main-thread commands, from a spawned task for the others, and for `get_hub_endpoint` at once
// or from the thread that publishes the boot's outcome (or a stop's end of the wait). Holds no lock
// of its own beyond the hand-offs' (area windows).
class AppCommands {
 public:
  AppCommands(HubController& controller, ShellHooks hooks)
      : controller_(controller), hooks_(std::move(hooks)) {}

  bool invoke(CommandCall call, Reply reply);

  // The device view as the interface receives it.
  std::string device_view_json() const;

 private:
  void run_task(const CommandCall& call, const Reply& reply);
  shell::WindowHost& windows();

  HubController& controller_;
  ShellHooks hooks_;
  area::Handoffs handoffs_;
};

}  // namespace kelpo::app
