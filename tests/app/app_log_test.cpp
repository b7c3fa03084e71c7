#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app/app_log.hpp"
#include "core/log.hpp"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;

class AppLog : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kelpo-log-" + std::to_string(std::random_device{}()));
    dir_ = root_ / "state" / "kelpo";
    spdlog::set_level(spdlog::level::warn);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string file_text() const {
    std::ifstream in(dir_ / "kelpo.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static unsigned mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  fs::path root_, dir_;
};

TEST_F(AppLog, TheFileKeepsWarningsAndErrorsAndIsTheOwnersAlone) {
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms(0755));
  std::ofstream(dir_ / "kelpo.log") << "an older line\n";
  fs::permissions(dir_ / "kelpo.log", fs::perms(0644));

  auto opened = log_to_file(dir_);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, dir_ / "kelpo.log");
  auto log = core::log::logger("kelpo_lib::hub");
  log->info("first launch: waiting for the role to be chosen");
  log->warn("LAN listener off: address in use");
  log->error("ui [orders]: the order could not be sent");
  // A logger made after the sinks were chosen writes there too.
  core::log::logger("kelpo_hub")->error("store error: disk I/O error");
  spdlog::apply_all([](const auto& each) { each->flush(); });

  const auto text = file_text();
  EXPECT_NE(text.find("an older line\n"), std::string::npos) << "the file is appended to";
  EXPECT_NE(text.find("] [kelpo_lib::hub] [warning] LAN listener off: address in use\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("] [kelpo_lib::hub] [error] ui [orders]: the order could not be sent\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("] [kelpo_hub] [error] store error: disk I/O error\n"), std::string::npos);
  EXPECT_EQ(text.find("first launch"), std::string::npos) << "information is not written";
  EXPECT_EQ(mode(dir_ / "kelpo.log"), 0600u);
  EXPECT_EQ(mode(dir_), 0700u);
}

TEST_F(AppLog, ARecordThatWouldPassTheLimitStartsTheFileAfresh) {
  ASSERT_TRUE(log_to_file(dir_).has_value());
  auto log = core::log::logger("kelpo_lib");
  // Each record is 140 bytes: "[YYYY-mm-dd HH:MM:SS.mmm] " (26), "[kelpo_lib] " (12),
  // "[warning] " (10), "record NNN " and 80 x's (91), the line feed (1). 285 records fill 39,900
  // bytes; the 286th (record 285) would pass 40,000, so the file starts again with it and then
  // holds records 285 to 499: 215 records, 30,100 bytes.
  for (int i = 0; i < 500; ++i) {
    char number[4];
    std::snprintf(number, sizeof number, "%03d", i);
    log->warn("record {} {}", number, std::string(80, 'x'));
  }
  log->flush();
  const auto text = file_text();
  EXPECT_EQ(text.size(), 30100u);
  EXPECT_EQ(text.find("record 284 "), std::string::npos);
  EXPECT_NE(text.substr(0, 140).find("] [kelpo_lib] [warning] record 285 "), std::string::npos)
      << text.substr(0, 140);
  EXPECT_NE(text.substr(text.size() - 140).find("record 499 "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "kelpo.1.log")) << "no older file is kept";
}

TEST(AppLogFolder, StateHomeOrTheHomeFolder) {
  struct Case {
    const char* state_home;
    const char* expected;
  };
  const Case cases[] = {
      {"/var/lib/someone/state", "/var/lib/someone/state/kelpo"},
      {"", "/home/cook/.local/state/kelpo"},
      {nullptr, "/home/cook/.local/state/kelpo"},
  };
  ::setenv("HOME", "/home/cook", 1);
  for (const auto& c : cases) {
    if (c.state_home) {
      ::setenv("XDG_STATE_HOME", c.state_home, 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(default_log_dir(), fs::path(c.expected)) << (c.state_home ? c.state_home : "unset");
  }
}

}  // namespace
}  // namespace kelpo::app
