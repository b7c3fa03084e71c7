#include "app/shell/app_module.hpp"

#include "app/package_info.hpp"
#include "core/json/json.hpp"

namespace kelpo::app::shell {

namespace {

std::string json_text(std::string_view text) {
  std::string out;
  core::json::append_quoted(out, text);
  return out;
}

}  // namespace

bool AppModule::invoke(const CommandCall& call, const Reply& reply) const {
  constexpr std::string_view kPrefix = "plugin:app|";
  if (!call.name.starts_with(kPrefix)) return false;
  const std::string_view command = std::string_view(call.name).substr(kPrefix.size());
  const auto& package = package_info();
  if (command == "name") {
    reply({true, json_text(package.name)});
  } else if (command == "version" || command == "shell_version") {
    reply({true, json_text(package.version.text())});
  } else if (command == "identifier") {
    reply({true, json_text(package.identifier)});
  } else if (command == "bundle_type" || command == "register_listener" ||
             command == "remove_listener") {
    reply({true, "null"});
  } else if (command == "supports_multiple_windows") {
    reply({true, multiple_windows_ ? "true" : "false"});
  } else {
    return false;
  }
  return true;
}

}  // namespace kelpo::app::shell
