#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_commands.hpp"

// The shell modules of a host without a desktop, answered with recorded fakes: the opener checks
// the address against the opener's scope and records it instead of starting a browser.
// Thread-safe.
namespace kelpo::app::shell {

class RecordedModules {
 public:
  // Answers "plugin:opener|open_url" through `reply`; false for any other name. The caller has checked the permission table already.
  bool invoke(const CommandCall& call, const Reply& reply);

  // The addresses the opener was asked to open, in order.
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace kelpo::app::shell
