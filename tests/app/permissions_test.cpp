#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/permissions.hpp"

namespace kelpo::app::permissions {
namespace {

TEST(Permissions, TheTableHoldsOneHundredNineteenKeysEachOnce) {
  const auto& grants = table();
  EXPECT_EQ(grants.size(), 119u);
  std::set<std::string> keys;
  for (const auto& g : grants) {
    EXPECT_TRUE(g.key.starts_with("plugin:")) << g.key;
    EXPECT_FALSE(g.key.starts_with("plugin:log|")) << g.key;
    keys.insert(g.key);
  }
  EXPECT_EQ(keys.size(), grants.size());
}

TEST(Permissions, WhoMayCallWhat) {
  constexpr auto L = Origin::local;
  constexpr auto R = Origin::remote;
  struct Case {
    const char* name;
    const char* window;
    Origin origin;
    bool allowed;
  };
  const Case cases[] = {
      // Focus, full screen and position from every interface window.
      {"plugin:window|set_focus", "main", L, true},
      {"plugin:window|set_fullscreen", "area-kitchen", L, true},
      {"plugin:window|set_position", "area-all", L, true},
      {"plugin:window|title", "area-", L, true},
      // The updater and the restart from the main window only.
      {"plugin:updater|check", "main", L, true},
      {"plugin:updater|download_and_install", "main", L, true},
      {"plugin:updater|install", "area-all", L, false},
      {"plugin:process|restart", "main", L, true},
      {"plugin:process|restart", "area-bar", L, false},
      // Never granted.
      {"plugin:process|exit", "main", L, false},
      {"plugin:log|log", "main", L, false},
      {"plugin:opener|open_path", "main", L, false},
      {"plugin:window|close", "main", L, false},
      {"plugin:window|create", "main", L, false},
      {"plugin:window|set_size", "area-all", L, false},
      {"plugin:window|set_title", "main", L, false},
      {"plugin:webview|create_webview_window", "main", L, false},
      // Labels match case-sensitively.
      {"plugin:event|listen", "Main", L, false},
      {"plugin:event|listen", "AREA-all", L, false},
      {"plugin:event|listen", "other", L, false},
      {"plugin:opener|open_url", "area-7", L, true},
      // App commands: open to every local window, whatever its label.
      {"get_device", "Main", L, true},
      {"restart_app", "area-x", L, true},
      {"become_hub", "anything", L, true},
      // A remote origin may call nothing at all.
      {"get_device", "main", R, false},
      {"get_hub_endpoint", "main", R, false},
      {"plugin:event|listen", "main", R, false},
  };
  for (const auto& c : cases) {
    const auto refused = check(c.name, c.window, c.origin);
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.name << " from " << c.window;
    if (refused) {
      EXPECT_EQ(*refused, std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
}

TEST(Permissions, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {{"area-*", "area-", true},  {"area-*", "area-x-y", true},
                        {"area-*", "area", false},  {"area-*", "Area-x", false},
                        {"main", "main", true},     {"main", "main2", false},
                        {"*x*", "abxcd", true},     {"a*b*c", "aXbYbZc", true},
                        {"a*b*c", "aXbYbZ", false}, {"*", "", true}};
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(Permissions, OpenerOpensMailPhoneAndWebLinksOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {{"mailto:a@b.c", true},        {"tel:+441234", true},
                        {"http://example.org", true},  {"https://example.org/x", true},
                        {"file:///etc/passwd", false}, {"ftp://host/f", false},
                        {"kelpo://x", false},          {"HTTPS://example.org", false}};
  for (const auto& c : cases) {
    const auto refused = check_open_url(c.url);
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.url;
    if (refused) {
      EXPECT_EQ(*refused, std::string("Not allowed to open url ") + c.url);
    }
  }
}

}  // namespace
}  // namespace kelpo::app::permissions
