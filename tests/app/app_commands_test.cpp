#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app_commands.hpp"
#include "core/json/json.hpp"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kelpo-cmd-" + std::to_string(std::random_device{}()));
    controller_ = std::make_unique<HubController>(
        ControllerSettings{root_ / "data", root_ / "key", 0, false});
    commands_ = std::make_unique<AppCommands>(
        *controller_,
        ShellHooks{[](std::function<void()> work) { work(); }, [this] { ++restarts_; }});
  }
  void TearDown() override {
    commands_.reset();
    controller_.reset();
    fs::remove_all(root_);
  }

  // Calls a command and answers its reply; the spawn hook runs tasks inline.
  CommandReply call(const std::string& name, const std::string& args = "{}") {
    CommandReply reply{false, "<no answer>"};
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed.has_value());
    const bool handled =
        commands_->invoke({name, *parsed, "main"}, [&](CommandReply r) { reply = r; });
    EXPECT_TRUE(handled) << name;
    return reply;
  }

  fs::path root_;
  std::unique_ptr<HubController> controller_;
  std::unique_ptr<AppCommands> commands_;
  int restarts_ = 0;
};

TEST_F(Commands, NamesAreMatchedByteForByte) {
  struct Case {
    const char* name;
    bool known;
  };
  const Case cases[] = {
      {"get_device", true},        {"Get_device", false}, {"get_device ", false},
      {"take_area_handoff", true}, {"", false},           {"plugin:window|title", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_command(c.name), c.known) << c.name;
    EXPECT_EQ(commands_->invoke({c.name, json::Json::object(), "main"}, [](CommandReply) {}),
              c.known);
  }
  EXPECT_EQ(not_found_text("Get_device "), "Command Get_device  not found");
}

TEST_F(Commands, FixedAnswersAndErrorTexts) {
  struct Case {
    const char* name;
    bool ok;
    const char* json;
  };
  const Case cases[] = {
      {"get_device", true, R"({"role":"unset"})"},
      {"firewall_status", true, R"({"platform":"linux","state":"unknown"})"},
      {"fix_firewall", false,
       R"({"code":"firewall_not_changed","message":"kelpo does not change the firewall on Linux: )"
       R"(allow TCP port 7420 and UDP port 5353 in the system's firewall settings."})"},
      {"leave_hub", false,
       R"({"code":"not_a_terminal","message":"Only a paired device can be unpaired."})"},
      {"log_error", true, "null"},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.name, R"({"context":"c","message":"m"})");
    EXPECT_EQ(reply.ok, c.ok) << c.name;
    EXPECT_EQ(reply.json, c.json) << c.name;
  }
  EXPECT_EQ(restarts_, 0);
}

TEST_F(Commands, ArgumentsAreReadStrictly) {
  struct Case {
    const char* name;
    const char* args;
    const char* key;  // named by the reading error; empty when the arguments read
  };
  const Case cases[] = {
      {"log_error", R"({"message":"m"})", "context"},
      {"log_error", R"({"context":null,"message":"m"})", "context"},
      {"log_error", R"({"context":"c","message":7})", "message"},
      {"log_error", R"({"context":"c","message":"m","extra":[1]})", ""},
      {"probe_hub", R"({"address":"1.2.3.4:7420","fingerprint":5})", "fingerprint"},
      {"join_hub", R"({"address":"a","fingerprint":"f","code":"c","name":"n"})", "kind"},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.name, c.args);
    if (*c.key == 0) {
      EXPECT_TRUE(reply.ok) << c.args << " " << reply.json;
      continue;
    }
    EXPECT_FALSE(reply.ok) << c.args;
    auto text = json::parse(reply.json);
    ASSERT_TRUE(text.has_value() && text->is_string()) << reply.json;
    EXPECT_TRUE(text->as_string().starts_with("invalid args `" + std::string(c.key) +
                                              "` for command `" + c.name + "`"))
        << text->as_string();
  }
}

TEST(UiLogLine, InterfaceTextsCannotBreakTheLogLine) {
  struct Case {
    const char* context;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {"", "boom", "ui []: boom"},
      {"orders", "a\nERROR forged", "ui [orders]: a\\nERROR forged"},
      {"x\r", "tab\there \x1b[31m", "ui [x\\r]: tab\\there \\x1b[31m"},
      {"back\\slash", "ok", "ui [back\\\\slash]: ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui_log_line(c.context, c.message), c.line);
}

}  // namespace
}  // namespace kelpo::app
