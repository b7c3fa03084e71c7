#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_commands.hpp"
#include "app/permissions.hpp"

// The one road of a call from a page to the program, whatever carries it (an HTTP request of the
// headless host, a script message of a native window): the permission table first, then the
// arguments, then the shell modules in order, then the app commands.
namespace kelpo::app::shell {

struct BridgeAnswer {
  bool ok = false;
  bool refused = false;  // by the permission table: nothing ran
  std::string json;      // the success value, or the failure (a CommandError object or a string)
};
using BridgeReply = std::function<void(BridgeAnswer)>;

// A shell module: answers the calls it knows through the reply and says whether it took the call.
using ShellModule = std::function<bool(const CommandCall&, const Reply&)>;

// Holds references only: the commands and whatever the modules capture outlive the bridge.
// `call` may be used from any thread; each call is answered exactly once, on the calling thread
// or, for the app's task commands, from the task.
class CommandBridge {
 public:
  CommandBridge(AppCommands& commands, std::vector<ShellModule> modules)
      : commands_(commands), modules_(std::move(modules)) {}

  // `args_json` is the arguments object's text; empty counts as {}.
  void call(std::string name, std::string_view args_json, std::string window_label,
            permissions::Origin origin, BridgeReply answer) const;

 private:
  AppCommands& commands_;
  std::vector<ShellModule> modules_;
};

}  // namespace kelpo::app::shell
