#include "hub/file_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

TEST_F(FileModesTest, TheDataFolderAndEveryKeptFileAreNarrowedAndReported) {
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const std::pair<const char*, mode_t> kept[] = {
      {"kelpo.db", 0644},     {"kelpo.db-wal", 0664}, {"kelpo.db-shm", 0644}, {"hub-key.pem", 0644},
      {"hub-cert.pem", 0600}, {"local-token", 0640},  {"replay-key", 0604},
  };
  for (const auto& [name, mode] : kept) make(name, mode);
  make("notes.txt", 0644);  // not the hub's file: left as it is

  auto narrowed = narrow_data_dir(dir);
  ASSERT_TRUE(narrowed) << narrowed.error();
  std::vector<std::pair<std::string, mode_t>> reported;
  for (const auto& n : *narrowed) reported.emplace_back(n.path.filename().string(), n.old_mode);
  const std::vector<std::pair<std::string, mode_t>> expected = {
      {"data", 0755},        {"kelpo.db", 0644},    {"kelpo.db-wal", 0664}, {"kelpo.db-shm", 0644},
      {"hub-key.pem", 0644}, {"local-token", 0640}, {"replay-key", 0604},
  };
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(mode_of(dir), 0700u);
  for (const auto& [name, mode] : kept) EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  EXPECT_EQ(mode_of(dir / "notes.txt"), 0644u);

  auto again = narrow_data_dir(dir);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty()) << "a second start finds nothing to narrow";
}

TEST_F(FileModesTest, AFolderWithoutTheFilesIsOnlyNarrowedItself) {
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  auto narrowed = narrow_data_dir(dir);
  ASSERT_TRUE(narrowed) << narrowed.error();
  ASSERT_EQ(narrowed->size(), 1u);
  EXPECT_EQ(narrowed->front().old_mode, 0711u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(FileModesTest, AnAppFolderAndEveryFileInItAreNarrowedButNotItsSubfoldersOrLinks) {
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  make("device.json", 0644);
  make("relay-token", 0640);
  make("device-token", 0600);
  make("notes.txt", 0666);
  fs::create_directory(dir / "logs");
  ASSERT_EQ(::chmod((dir / "logs").c_str(), 0755), 0);
  std::ofstream(root / "elsewhere") << "not the app's";
  ASSERT_EQ(::chmod((root / "elsewhere").c_str(), 0644), 0);
  fs::create_symlink(root / "elsewhere", dir / "link");

  auto narrowed = narrow_app_folder(dir);
  ASSERT_TRUE(narrowed) << narrowed.error();
  std::vector<std::pair<std::string, mode_t>> reported;
  for (const auto& n : *narrowed) reported.emplace_back(n.path.filename().string(), n.old_mode);
  const std::vector<std::pair<std::string, mode_t>> expected = {
      {"data", 0755}, {"device.json", 0644}, {"notes.txt", 0666}, {"relay-token", 0640}};
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(mode_of(dir), 0700u);
  for (const char* name : {"device.json", "relay-token", "device-token", "notes.txt"}) {
    EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  }
  EXPECT_EQ(mode_of(dir / "logs"), 0755u);
  EXPECT_EQ(mode_of(root / "elsewhere"), 0644u);

  auto again = narrow_app_folder(dir);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty()) << "a second start finds nothing to narrow";
  auto missing = narrow_app_folder(root / "absent");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

}  // namespace
}  // namespace kelpo::hub
