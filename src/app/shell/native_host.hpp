#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_commands.hpp"
#include "app/shell/command_bridge.hpp"
#include "app/shell/window_host.hpp"

// The desktop shell of a machine with a display: native windows showing the embedded interface.
// Declared here without any toolkit so that the app's other parts stay free of its headers; the
// toolkit's implementation lives in a library of its own and is handed to the app as a factory.
namespace kelpo::app::shell {

struct NativeHooks {
  // The page asked for a restart ("plugin:process|restart"). Never returns in the real app.
  std::function<void()> restart;
  // The last window closed: the app is to end. Called on the toolkit's thread.
  std::function<void()> closed;
};

// Owns the toolkit's thread, its windows and their web views. Every member may be called from
// any thread: the work is posted to the toolkit's thread. Destruction closes every window and
// joins the thread.
class NativeHost {
 public:
  virtual ~NativeHost() = default;
  // The windows by label, for the area window commands.
  virtual std::shared_ptr<WindowHost> windows() = 0;
  // Opens the main window ("main", the entry page, 1280×800, at least 1024×700, centred, brand
  // colour before the page paints); its pages' calls go to `commands` through the one command
  // bridge, offered first to `modules` (the app's own shell modules, such as the updater).
  // `commands` and what the modules capture must outlive the host.
  virtual void open_main(AppCommands& commands, std::vector<ShellModule> modules) = 0;
  // Delivers `event` with a JSON payload to the pages of every window, or of one label.
  virtual void emit(std::string_view event, std::string_view payload_json,
                    std::string_view label = {}) = 0;
};

// Starts the toolkit when a display can be opened; otherwise fails with the reason.
using NativeHostFactory =
    std::function<std::expected<std::unique_ptr<NativeHost>, std::string>(NativeHooks)>;

}  // namespace kelpo::app::shell
