#include "core/own_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kelpo::core {
namespace {

namespace fs = std::filesystem;

class OwnFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "own-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fs::path root_;
};

// Only a regular file at the name itself is read, of at most the bound; a link (symbolic or hard),
// a folder or a FIFO is refused at once with its reason, and the text names what was read.
TEST_F(OwnFileTest, ReadsOnlyARegularFileWithinTheBound) {
  using Kind = OwnFileError::Kind;
  const fs::path ten = write("ten", "0123456789");
  write("eleven", "0123456789A");
  write("empty", "");
  fs::create_symlink(ten, root_ / "link");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  fs::create_directory(root_ / "folder");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  // Another name of a file elsewhere: reading it would read, and trust, that file.
  fs::create_hard_link(write("outside", "elsewhere"), root_ / "hard");

  struct Case {
    const char* name;
    std::optional<std::string> content;  // read; else refused
    Kind kind;
    std::string reason;
  };
  const Case cases[] = {
      {"ten", "0123456789", {}, ""},
      {"empty", "", {}, ""},
      {"eleven", {}, Kind::too_large, "larger than 10 bytes"},
      {"link", {}, Kind::link, "a symbolic link, not kelpo's own file"},
      {"dangling", {}, Kind::link, "a symbolic link, not kelpo's own file"},
      {"folder", {}, Kind::not_regular, "not a regular file"},
      {"fifo", {}, Kind::not_regular, "not a regular file"},
      {"hard", {}, Kind::hard_link, "a file with more than one link, not kelpo's own file"},
      {"missing", {}, Kind::missing, "No such file or directory"},
  };
  for (const auto& c : cases) {
    const fs::path path = root_ / c.name;
    const auto read = read_own_file(path, "the test file", 10);
    if (c.content) {
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().text;
      EXPECT_EQ(*read, *c.content) << c.name;
      continue;
    }
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().kind, c.kind) << c.name;
    EXPECT_EQ(read.error().text, "cannot read the test file " + path.string() + ": " + c.reason)
        << c.name;
  }
  const auto large = read_own_file(root_ / "eleven", "the test file", 10);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().size, 11u);
}

}  // namespace
}  // namespace kelpo::core
