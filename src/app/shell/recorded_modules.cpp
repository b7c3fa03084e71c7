#include "app/shell/recorded_modules.hpp"

#include "app/permissions.hpp"
#include "core/json/json.hpp"

namespace kelpo::app::shell {

bool RecordedModules::invoke(const CommandCall& call, const Reply& reply) {
  if (call.name == "plugin:opener|open_url") {
    auto url = text_arg(call.args, "url", "open_url");
    std::string quoted;
    if (!url) {
      core::json::append_quoted(quoted, url.error());
      reply({false, quoted});
    } else if (auto refused = permissions::check_open_url(*url)) {
      core::json::append_quoted(quoted, *refused);
      reply({false, quoted});
    } else {
      {
        std::lock_guard lock(mutex_);
        opened_.push_back(*url);
      }
      reply({true, "null"});
    }
    return true;
  }
  return false;
}

std::vector<std::string> RecordedModules::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kelpo::app::shell
