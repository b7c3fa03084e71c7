#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app_commands.hpp"
#include "app/interface/embedded.hpp"
#include "app/shell/command_bridge.hpp"
#include "app/shell/page_server.hpp"

// What every window host shares: the command bridge's road and the serving of pages.
namespace kelpo::app::shell {
namespace {

namespace fs = std::filesystem;
using permissions::Origin;

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kelpo-bridge-" + std::to_string(std::random_device{}()));
    controller_ = std::make_unique<HubController>(
        ControllerSettings{root_ / "data", root_ / "key", 0, false, {}});
    commands_ = std::make_unique<AppCommands>(
        *controller_, ShellHooks{[](std::function<void()> work) { work(); }, [] {}, {}, nullptr});
    // Two modules: the first takes the opener, the second takes the opener and the updater, so
    // the order decides who answers.
    bridge_ = std::make_unique<CommandBridge>(
        *commands_, std::vector<ShellModule>{[this](const CommandCall& call, const Reply& reply) {
                                               if (call.name != "plugin:opener|open_url")
                                                 return false;
                                               seen_.push_back("first " + call.window_label);
                                               reply({true, "\"first\""});
                                               return true;
                                             },
                                             [this](const CommandCall& call, const Reply& reply) {
                                               if (call.name != "plugin:opener|open_url" &&
                                                   call.name != "plugin:updater|check") {
                                                 return false;
                                               }
                                               seen_.push_back("second " + call.window_label);
                                               reply({true, "\"second\""});
                                               return true;
                                             }});
  }
  void TearDown() override {
    bridge_.reset();
    commands_.reset();
    controller_.reset();
    fs::remove_all(root_);
  }

  BridgeAnswer call(const std::string& name, const std::string& args, const std::string& label,
                    Origin origin) {
    BridgeAnswer answer{false, false, "<no answer>"};
    int answers = 0;
    bridge_->call(name, args, label, origin, [&](BridgeAnswer a) {
      answer = a;
      ++answers;
    });
    EXPECT_EQ(answers, 1) << name;
    return answer;
  }

  fs::path root_;
  std::unique_ptr<HubController> controller_;
  std::unique_ptr<AppCommands> commands_;
  std::unique_ptr<CommandBridge> bridge_;
  std::vector<std::string> seen_;
};

TEST_F(Bridge, EachCallTakesThePermissionTableThenTheModulesThenTheAppCommands) {
  struct Case {
    const char* name;
    const char* args;
    const char* label;
    Origin origin;
    bool ok;
    bool refused;
    const char* json;
  };
  const Case cases[] = {
      {"get_device", "", "main", Origin::local, true, false, R"({"role":"unset"})"},
      {"get_device", "{}", "area-k1", Origin::local, true, false, R"({"role":"unset"})"},
      {"get_device", "{}", "main", Origin::remote, false, true,
       R"("Command get_device not allowed by ACL")"},
      {"become_hub", "{}", "main", Origin::remote, false, true,
       R"("Command become_hub not allowed by ACL")"},
      {"plugin:updater|check", "{}", "area-k1", Origin::local, false, true,
       R"("Command plugin:updater|check not allowed by ACL")"},
      {"plugin:updater|check", "{}", "main", Origin::local, true, false, R"("second")"},
      {"plugin:opener|open_url", "{}", "area-k1", Origin::local, true, false, R"("first")"},
      {"plugin:window|close", "{}", "main", Origin::local, false, true,
       R"("Command plugin:window|close not allowed by ACL")"},
      {"Get_device", "{}", "main", Origin::local, false, false,
       R"("Command Get_device not found")"},
      {"log_error", R"({"message":"m"})", "main", Origin::local, false, false,
       R"("invalid args `context` for command `log_error`: command log_error missing required key context")"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.name, c.args, c.label, c.origin);
    EXPECT_EQ(answer.ok, c.ok) << c.name << " from " << c.label;
    EXPECT_EQ(answer.refused, c.refused) << c.name << " from " << c.label;
    EXPECT_EQ(answer.json, c.json) << c.name << " from " << c.label;
  }
  // The calling window's label reaches the module; a refused call reaches none.
  EXPECT_EQ(seen_, (std::vector<std::string>{"second main", "first area-k1"}));
}

TEST_F(Bridge, UnreadableArgumentsAreAnsweredWithoutRunningTheCommand) {
  const auto answer = call("become_hub", "{\"a\":", "main", Origin::local);
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.refused);
  EXPECT_TRUE(answer.json.starts_with('"')) << answer.json;
  EXPECT_FALSE(controller_->role().has_value());
}

TEST(PageServer, AnHtmlPageCarriesTheBridgeUnderItsNonceAndThePolicyNamesIt) {
  const std::string bridge = "window.kelpo={};";
  for (const char* address : {"/", "/index.html", "/orders/42", "/Index.html?x=1"}) {
    const auto served = serve_file(address, bridge);
    EXPECT_EQ(served.path, "/index.html") << address;
    EXPECT_EQ(served.mime, "text/html") << address;
    // The bridge is the first thing in <head>, so every script of the page finds it.
    const auto head = served.body.find("<head><script nonce=\"");
    ASSERT_NE(head, std::string::npos) << address;
    const auto nonce_start = head + std::string("<head><script nonce=\"").size();
    const auto nonce_end = served.body.find('"', nonce_start);
    const std::string nonce = served.body.substr(nonce_start, nonce_end - nonce_start);
    EXPECT_EQ(nonce.size(), 24u) << address;  // 16 bytes in Base64
    EXPECT_EQ(served.body.substr(nonce_end, 2 + bridge.size() + 9), "\">" + bridge + "</script>");
    EXPECT_NE(served.csp.find("'nonce-" + nonce + "'"), std::string::npos) << served.csp;
    EXPECT_TRUE(served.csp.starts_with("base-uri 'self'; ")) << served.csp;
    // Every inline script of the stored page is allowed by its hash.
    for (const auto hash : interface::page_hashes("/index.html")) {
      EXPECT_NE(served.csp.find(hash), std::string::npos) << hash;
    }
    // Everything but the bridge is the stored page.
    std::string stored = served.body;
    stored.erase(head + 6, nonce_end + 2 + bridge.size() + 9 - (head + 6));
    EXPECT_EQ(stored, interface::get("/index.html").value());
  }
  EXPECT_NE(serve_file("/", bridge).csp, serve_file("/", bridge).csp) << "a fresh nonce each time";
}

TEST(PageServer, OtherFilesComeAsStoredWithoutAPolicy) {
  const auto served = serve_file("/assets/index.js?v=2", "ignored");
  EXPECT_EQ(served.path, "/assets/index.js");
  EXPECT_EQ(served.mime, "text/javascript");
  EXPECT_EQ(served.body, interface::get("/assets/index.js").value());
  EXPECT_TRUE(served.csp.empty());
  EXPECT_EQ(serve_file("/assets/styles.css", "").mime, "text/css");
}

}  // namespace
}  // namespace kelpo::app::shell
