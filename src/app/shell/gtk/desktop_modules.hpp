#pragma once

#include <functional>

#include "app/app_commands.hpp"

// The shell modules that a desktop does for real: the opener starts the user's default program
// for an address inside the opener's scope, notifications go to the desktop's notification
// service on the session bus, and the process module restarts the program. Answers through the
// reply from the toolkit's thread; call it on that thread.
namespace kelpo::app::shell {

class DesktopModules {
 public:
  explicit DesktopModules(std::function<void()> restart) : restart_(std::move(restart)) {}
  // True when the call was one of "plugin:opener|open_url", "plugin:notification|notify",
  // "plugin:process|restart"; the permission table has been consulted already.
  bool invoke(const CommandCall& call, const Reply& reply);

 private:
  std::function<void()> restart_;
};

}  // namespace kelpo::app::shell
