#pragma once

#include "app/app_commands.hpp"

// The shell's `app` module as the interface calls it ("plugin:app|version" and the rest the
// permission table grants), answered from the package information:
//
//   name, version, identifier   "kelpo", "0.1.4", "com.kelpo.pos"
//   shell_version               the program's version: the shell is built into it
//   bundle_type                 null: a program run from its build came in no installer package
//   supports_multiple_windows   whether the host opens windows of its own
//   register_listener,          null: no app-level event (a back button, a reopen) exists on
//   remove_listener             this platform, so there is nothing to deliver
//
// Stateless and thread-safe; the caller has checked the permission table.
namespace kelpo::app::shell {

class AppModule {
 public:
  explicit AppModule(bool multiple_windows) : multiple_windows_(multiple_windows) {}

  // Answers the module's commands through `reply`; false for any other name.
  bool invoke(const CommandCall& call, const Reply& reply) const;

 private:
  bool multiple_windows_;
};

}  // namespace kelpo::app::shell
