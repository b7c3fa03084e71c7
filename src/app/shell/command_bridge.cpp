#include "app/shell/command_bridge.hpp"

#include <memory>

#include "core/json/json.hpp"

namespace kelpo::app::shell {

namespace {

std::string json_string(std::string_view text) {
  std::string out;
  core::json::append_quoted(out, text);
  return out;
}

}  // namespace

void CommandBridge::call(std::string name, std::string_view args_json, std::string window_label,
                         permissions::Origin origin, BridgeReply answer) const {
  if (auto refused = permissions::check(name, window_label, origin)) {
    answer({false, true, json_string(*refused)});
    return;
  }
  auto args = core::json::parse(args_json.empty() ? std::string_view("{}") : args_json);
  if (!args) {
    answer({false, false, json_string(args.error().text())});
    return;
  }
  auto shared = std::make_shared<BridgeReply>(std::move(answer));
  const Reply reply = [shared](CommandReply r) { (*shared)({r.ok, false, std::move(r.json)}); };
  CommandCall call{name, std::move(*args), std::move(window_label)};
  for (const auto& module : modules_) {
    if (module(call, reply)) return;
  }
  if (!commands_.invoke(std::move(call), reply)) {
    (*shared)({false, false, json_string(not_found_text(name))});
  }
}

}  // namespace kelpo::app::shell
