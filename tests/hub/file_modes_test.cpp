#include "hub/file_modes.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hub/api/token.hpp"

namespace kelpo::hub {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 07777;  // never a mode a case expects
  return st.st_mode & 07777;
}

class FileModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kelpo-modes-" + new_token().substr(0, 12));
    dir = root / "data";
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(root); }

  void make(const std::string& name, mode_t mode) {
    std::ofstream(dir / name) << "content";
    ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
  }

  fs::path root;
  fs::path dir;
};

TEST_F(FileModesTest, ClearsOnlyTheBitsOutsideTheMode) {
  struct Case {
    mode_t before, after;
    bool narrowed;
  };
  for (const Case c : {Case{0644, 0600, true},
                       {0666, 0600, true},
                       {0777, 0600, true},
                       {0604, 0600, true},
                       {0640, 0600, true},
                       {0700, 0600, true},
                       {04600, 0600, true},
                       {0600, 0600, false},
                       {0400, 0400, false},
                       {0200, 0200, false},
                       {0000, 0000, false}}) {
    SCOPED_TRACE(testing::Message() << std::oct << c.before);
    make("f", c.before);
    auto old = narrow_mode(dir / "f", 0600);
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ(old->has_value(), c.narrowed);
    if (c.narrowed) {
      EXPECT_EQ(**old, c.before);
    }
    EXPECT_EQ(mode_of(dir / "f"), c.after);
    fs::remove(dir / "f");
  }
}

TEST_F(FileModesTest, AMissingPathIsLeftAloneAndTheContentIsKept) {
  auto missing = narrow_mode(dir / "absent", 0600);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(fs::exists(dir / "absent"));

  make("kept", 0644);
  ASSERT_TRUE(narrow_mode(dir / "kept", 0600));
  std::string content;
  std::ifstream(dir / "kept") >> content;
  EXPECT_EQ(content, "content");
}

TEST_F(FileModesTest, ALinkIsNeverFollowedToNarrowWhatItPointsAt) {
  std::ofstream(root / "elsewhere") << "not the program's";
  ASSERT_EQ(::chmod((root / "elsewhere").c_str(), 0644), 0);
  fs::create_symlink(root / "elsewhere", dir / "link");

  auto refused = narrow_mode(dir / "link", 0600);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find((dir / "link").string() + " is a symbolic link"),
            std::string::npos)
      << refused.error();
  EXPECT_EQ(mode_of(root / "elsewhere"), 0644u);
}

TEST_F(FileModesTest, TheDataFolderAndEverythingInItAreNarrowedAndReported) {
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const std::pair<const char*, mode_t> kept[] = {
      {"kelpo.db", 0644},     {"kelpo.db-wal", 0664}, {"kelpo.db-shm", 0644}, {"hub-key.pem", 0644},
      {"hub-cert.pem", 0600}, {"local-token", 0640},  {"notes.txt", 0644},
  };
  for (const auto& [name, mode] : kept) make(name, mode);
  fs::create_directory(dir / "backups");
  ASSERT_EQ(::chmod((dir / "backups").c_str(), 0755), 0);
  make("backups/kelpo-20250302-090507004.db", 0644);
  // A replay key that points outside, and a FIFO: neither is followed nor waited on.
  std::ofstream(root / "elsewhere") << "not the hub's";
  ASSERT_EQ(::chmod((root / "elsewhere").c_str(), 0644), 0);
  fs::create_symlink(root / "elsewhere", dir / "replay-key");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

  auto narrowed = narrow_private_folder(dir);
  ASSERT_TRUE(narrowed) << narrowed.error();
  std::vector<std::pair<std::string, mode_t>> reported;
  for (const auto& n : *narrowed)
    reported.emplace_back(n.path.lexically_relative(root), n.old_mode);
  const std::vector<std::pair<std::string, mode_t>> expected = {
      {"data", 0755},
      {"data/backups", 0755},
      {"data/backups/kelpo-20250302-090507004.db", 0644},
      {"data/hub-key.pem", 0644},
      {"data/kelpo.db", 0644},
      {"data/kelpo.db-shm", 0644},
      {"data/kelpo.db-wal", 0664},
      {"data/local-token", 0640},
      {"data/notes.txt", 0644},
      {"data/pipe", 0644},
  };
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(mode_of(dir), 0700u);
  for (const auto& [name, mode] : kept) EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  EXPECT_EQ(mode_of(dir / "backups"), 0700u);
  EXPECT_EQ(mode_of(dir / "backups/kelpo-20250302-090507004.db"), 0600u);
  EXPECT_EQ(mode_of(dir / "pipe"), 0600u);
  EXPECT_TRUE(fs::is_symlink(dir / "replay-key"));
  EXPECT_EQ(mode_of(root / "elsewhere"), 0644u);

  auto again = narrow_private_folder(dir);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty()) << "a second start finds nothing to narrow";
}

// A terminal narrows its folder under its own logger's name, not the hub's.
TEST_F(FileModesTest, TheWarningsGoToTheCallersLogger) {
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  make("device.json", 0644);
  fs::create_symlink(root / "elsewhere", dir / "link");
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%n %l: %v");
  auto terminal = std::make_shared<spdlog::logger>("kelpo_terminal", sink);
  auto narrowed = narrow_private_folder(dir, terminal);
  ASSERT_TRUE(narrowed) << narrowed.error();
  terminal->flush();
  EXPECT_EQ(out.str(), "kelpo_terminal warning: narrowed the mode of " +
                           (dir / "device.json").string() +
                           " from 0644 to 0600\nkelpo_terminal warning: left the symbolic link " +
                           (dir / "link").string() + " as it is: its target is not narrowed\n");
}

TEST_F(FileModesTest, AFolderWithoutTheFilesIsOnlyNarrowedItself) {
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  auto narrowed = narrow_private_folder(dir);
  ASSERT_TRUE(narrowed) << narrowed.error();
  ASSERT_EQ(narrowed->size(), 1u);
  EXPECT_EQ(narrowed->front().old_mode, 0711u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(fs::is_empty(dir));
}

// Folders nest as deep as the program makes them; a folder reached only through a link is not
// the program's.
TEST_F(FileModesTest, AnAppFolderIsNarrowedAtEveryDepthButNotThroughLinks) {
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  make("device.json", 0644);
  make("relay-token", 0640);
  make("device-token", 0600);
  fs::create_directories(dir / "logs" / "old");
  ASSERT_EQ(::chmod((dir / "logs").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "logs" / "old").c_str(), 0775), 0);
  make("logs/kelpo.log", 0644);
  make("logs/old/kelpo.log", 0666);
  fs::create_directory(root / "shared");
  ASSERT_EQ(::chmod((root / "shared").c_str(), 0755), 0);
  std::ofstream(root / "shared" / "file") << "not the app's";
  ASSERT_EQ(::chmod((root / "shared" / "file").c_str(), 0644), 0);
  fs::create_symlink(root / "shared", dir / "shared-folder");
  fs::create_symlink(root / "shared" / "file", dir / "logs" / "link");

  auto narrowed = narrow_private_folder(dir);
  ASSERT_TRUE(narrowed) << narrowed.error();
  std::vector<std::pair<std::string, mode_t>> reported;
  for (const auto& n : *narrowed)
    reported.emplace_back(n.path.lexically_relative(root), n.old_mode);
  const std::vector<std::pair<std::string, mode_t>> expected = {
      {"data", 0755},
      {"data/device.json", 0644},
      {"data/logs", 0755},
      {"data/logs/kelpo.log", 0644},
      {"data/logs/old", 0775},
      {"data/logs/old/kelpo.log", 0666},
      {"data/relay-token", 0640},
  };
  EXPECT_EQ(reported, expected);
  for (const char* name : {"", "logs", "logs/old"}) EXPECT_EQ(mode_of(dir / name), 0700u) << name;
  for (const char* name :
       {"device.json", "relay-token", "device-token", "logs/kelpo.log", "logs/old/kelpo.log"}) {
    EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  }
  EXPECT_EQ(mode_of(root / "shared"), 0755u);
  EXPECT_EQ(mode_of(root / "shared" / "file"), 0644u);

  auto again = narrow_private_folder(dir);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty()) << "a second start finds nothing to narrow";
  auto missing = narrow_private_folder(root / "absent");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

}  // namespace
}  // namespace kelpo::hub
