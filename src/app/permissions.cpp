#include "app/permissions.hpp"

#include <algorithm>

namespace kelpo::app::permissions {

namespace {

struct Module {
  std::string_view name;
  bool main_only;
  std::vector<std::string_view> commands;
};

// The commands each grant allows. Everything else (closing, creating, resizing or retitling a
// window, exiting the process, opening a path, the log plugin) is refused from every window.
const std::vector<Module>& modules() {
  static const std::vector<Module> kModules = {
      {"app",
       false,
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "shell_version", "version"}},
      {"event", false, {"emit", "emit_to", "listen", "unlisten"}},
      {"image", false, {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       false,
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       false,
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "remove_listener",
        "request_permission", "show"}},
      {"opener", false, {"open_url", "reveal_item_in_dir"}},
      {"path",
       false,
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", true, {"restart"}},
      {"resources", false, {"close"}},
      {"tray",
       false,
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"updater", true, {"check", "download", "download_and_install", "install"}},
      {"webview",
       false,
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", false, {"get_all_windows",    "scale_factor",
                         "inner_position",     "outer_position",
                         "inner_size",         "outer_size",
                         "is_fullscreen",      "is_minimized",
                         "is_maximized",       "is_focused",
                         "is_decorated",       "is_resizable",
                         "is_maximizable",     "is_minimizable",
                         "is_closable",        "is_visible",
                         "is_enabled",         "title",
                         "current_monitor",    "primary_monitor",
                         "monitor_from_point", "available_monitors",
                         "cursor_position",    "theme",
                         "is_always_on_top",   "activity_name",
                         "scene_identifier",   "internal_toggle_maximize",
                         "set_focus",          "set_fullscreen",
                         "set_position"}},
  };
  return kModules;
}

std::string refusal(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace

const std::vector<Grant>& table() {
  static const std::vector<Grant> kTable = [] {
    std::vector<Grant> grants;
    for (const auto& module : modules()) {
      for (auto command : module.commands) {
        Grant grant{"plugin:" + std::string(module.name) + "|" + std::string(command), {}};
        grant.windows = module.main_only ? std::vector<std::string>{"main"}
                                         : std::vector<std::string>{"area-*", "main"};
        grants.push_back(std::move(grant));
      }
    }
    std::sort(grants.begin(), grants.end(),
              [](const Grant& a, const Grant& b) { return a.key < b.key; });
    return grants;
  }();
  return kTable;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point: linear enough for window labels.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> check(std::string_view name, std::string_view window_label,
                                 Origin origin) {
  if (origin == Origin::remote) return refusal(name);
  if (!name.starts_with("plugin:")) return std::nullopt;
  const auto& grants = table();
  auto it = std::lower_bound(grants.begin(), grants.end(), name,
                             [](const Grant& g, std::string_view key) { return g.key < key; });
  if (it == grants.end() || it->key != name) return refusal(name);
  for (const auto& pattern : it->windows) {
    if (glob_match(pattern, window_label)) return std::nullopt;
  }
  return refusal(name);
}

std::optional<std::string> check_open_url(std::string_view url) {
  for (std::string_view pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    if (glob_match(pattern, url)) return std::nullopt;
  }
  return "Not allowed to open url " + std::string(url);
}

}  // namespace kelpo::app::permissions
