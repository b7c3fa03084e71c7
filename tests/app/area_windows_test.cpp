#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/app_commands.hpp"
#include "app/area_windows.hpp"
#include "core/json/json.hpp"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;

// A scripted window host: remembers its windows and every call, and fails what it is told to.
class FakeWindows : public shell::WindowHost {
 public:
  std::map<std::string, bool, std::less<>> minimised;  // label -> minimised
  std::vector<std::string> calls;
  std::vector<shell::WindowSpec> created;
  bool fail_create = false, fail_focus = false, fail_show = false;

  bool has_window(std::string_view label) override { return minimised.contains(label); }
  std::expected<void, std::string> unminimize(std::string_view label) override {
    calls.push_back("unminimize " + std::string(label));
    minimised.find(label)->second = false;
    return {};
  }
  std::expected<void, std::string> show(std::string_view label) override {
    calls.push_back("show " + std::string(label));
    if (fail_show) return std::unexpected("cannot show");
    return {};
  }
  std::expected<void, std::string> focus(std::string_view label) override {
    calls.push_back("focus " + std::string(label));
    if (fail_focus) return std::unexpected("cannot focus");
    return {};
  }
  std::expected<void, std::string> create(const shell::WindowSpec& spec) override {
    calls.push_back("create " + spec.label);
    if (fail_create) return std::unexpected("no display");
    created.push_back(spec);
    minimised[spec.label] = false;
    return {};
  }
};

TEST(AreaWindows, LabelsKeepOnlyAsciiLettersDigitsDashAndUnderscore) {
  struct Case {
    std::optional<std::string> station;
    const char* label;
  };
  const Case cases[] = {
      {std::nullopt, "area-all"},
      {"all", "area-all"},
      {"k1 grill", "area-k1grill"},
      {"Bar_2-b", "area-Bar_2-b"},
      {"caf\xc3\xa9/1", "area-caf1"},
      {"!!!", "area-"},
      {"0190e5a4-7b1c-7d", "area-0190e5a4-7b1c-7d"},
  };
  for (const auto& c : cases) EXPECT_EQ(area::window_label(c.station), c.label);
}

class AreaCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kelpo-area-" + std::to_string(std::random_device{}()));
    controller_ = std::make_unique<HubController>(
        ControllerSettings{root_ / "data", root_ / "key", 0, false, {}});
    ShellHooks hooks{[](std::function<void()> work) { work(); }, [] {}, {}, windows_};
    commands_ = std::make_unique<AppCommands>(*controller_, std::move(hooks));
  }
  void TearDown() override {
    commands_.reset();
    controller_.reset();
    fs::remove_all(root_);
  }
  CommandReply call(const std::string& name, const std::string& args,
                    const std::string& window = "main") {
    CommandReply reply{false, "<no answer>"};
    commands_->invoke({name, *core::json::parse(args), window}, [&](CommandReply r) { reply = r; });
    return reply;
  }
  static std::string open_args(const char* station, const char* handoff) {
    return std::string(R"({"stationId":)") + station + R"(,"title":"Grill","handoff":")" + handoff +
           "\"}";
  }

  fs::path root_;
  std::shared_ptr<FakeWindows> windows_ = std::make_shared<FakeWindows>();
  std::unique_ptr<HubController> controller_;
  std::unique_ptr<AppCommands> commands_;
};

TEST_F(AreaCommands, AWindowIsCreatedOnceAndItsHandoffTakenOnce) {
  auto opened = call("open_area_window", open_args(R"("k1 grill")", "first"));
  EXPECT_TRUE(opened.ok);
  EXPECT_EQ(opened.json, "null");
  ASSERT_EQ(windows_->created.size(), 1u);
  EXPECT_EQ(windows_->created[0],
            (shell::WindowSpec{"area-k1grill", "area", "Grill", 1280, 800, 640, 480}));

  // The second call only brings the window forward; its hand-off is not delivered.
  windows_->minimised["area-k1grill"] = true;
  windows_->calls.clear();
  EXPECT_TRUE(call("open_area_window", open_args(R"("k1 grill")", "second")).ok);
  EXPECT_EQ(windows_->calls, (std::vector<std::string>{"unminimize area-k1grill",
                                                       "show area-k1grill", "focus area-k1grill"}));
  EXPECT_FALSE(windows_->minimised["area-k1grill"]);
  EXPECT_EQ(windows_->created.size(), 1u);

  EXPECT_EQ(call("take_area_handoff", "{}", "main").json, "null");
  EXPECT_EQ(call("take_area_handoff", "{}", "area-k1grill").json, R"("first")");
  EXPECT_EQ(call("take_area_handoff", "{}", "area-k1grill").json, "null");

  // Closed and opened again: the new hand-off is delivered.
  windows_->minimised.erase("area-k1grill");
  EXPECT_TRUE(call("open_area_window", open_args(R"("k1 grill")", "third")).ok);
  EXPECT_EQ(windows_->created.size(), 2u);
  EXPECT_EQ(call("take_area_handoff", "{}", "area-k1grill").json, R"("third")");
}

TEST_F(AreaCommands, ShellFailuresAnswerTheirTextAsAJsonString) {
  // Without a station id the window is area-all; a failed creation keeps the hand-off.
  windows_->fail_create = true;
  auto refused = call("open_area_window", R"({"title":"All","handoff":"h1"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("no display")");
  EXPECT_EQ(call("take_area_handoff", "{}", "area-all").json, R"("h1")");

  // Show failing is ignored; focus failing is the answer.
  windows_->fail_create = false;
  EXPECT_TRUE(call("open_area_window", R"({"stationId":null,"title":"All","handoff":"h2"})").ok);
  windows_->fail_show = true;
  EXPECT_TRUE(call("open_area_window", R"({"title":"All","handoff":"h3"})").ok);
  windows_->fail_focus = true;
  auto unfocused = call("open_area_window", R"({"title":"All","handoff":"h4"})");
  EXPECT_FALSE(unfocused.ok);
  EXPECT_EQ(unfocused.json, R"("cannot focus")");
}

TEST(AreaWindowsWithoutADisplay, CreationFailsAndTheHandoffWaits) {
  shell::NoWindows none;
  area::Handoffs handoffs;
  auto opened = area::open_area_window(none, handoffs, std::string("bar"), "Bar", "x");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), shell::NoWindows::kNoWindows);
  EXPECT_EQ(handoffs.take("area-bar"), "x");
  EXPECT_EQ(handoffs.take("area-bar"), std::nullopt);
}

}  // namespace
}  // namespace kelpo::app
