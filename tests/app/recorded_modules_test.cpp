#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/recorded_modules.hpp"
#include "core/json/json.hpp"

namespace kelpo::app::shell {
namespace {

TEST(RecordedModules, OpenedAddressesRecordedAndTheUpdaterLeftToItsModule) {
  RecordedModules modules;
  struct Case {
    const char* name;
    const char* args;
    bool handled;
    bool ok;
    const char* json;
  };
  const Case cases[] = {
      {"plugin:updater|check", "{}", false, false, ""},
      {"plugin:opener|open_url", R"({"url":"https://kelpo.example/help"})", true, true, "null"},
      {"plugin:opener|open_url", R"({"url":"mailto:ana@example.com"})", true, true, "null"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", true, false,
       R"("Not allowed to open url file:///etc/passwd")"},
      {"plugin:opener|open_url", R"({"url":7})", true, false,
       R"("invalid args `url` for command `open_url`: invalid type: a number, expected a string")"},
      {"plugin:updater|download", "{}", false, false, ""},
      {"get_device", "{}", false, false, ""},
  };
  for (const auto& c : cases) {
    CommandReply reply{false, ""};
    const bool handled = modules.invoke({c.name, *core::json::parse(c.args), "main"},
                                        [&](CommandReply r) { reply = r; });
    EXPECT_EQ(handled, c.handled) << c.name << " " << c.args;
    EXPECT_EQ(reply.ok, c.ok) << c.name << " " << c.args;
    EXPECT_EQ(reply.json, c.json) << c.name << " " << c.args;
  }
  EXPECT_EQ(modules.opened(),
            (std::vector<std::string>{"https://kelpo.example/help", "mailto:ana@example.com"}));
}

}  // namespace
}  // namespace kelpo::app::shell
