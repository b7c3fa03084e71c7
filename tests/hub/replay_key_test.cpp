#include "hub/replay_key.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store/temp_dir.hpp"

namespace kelpo::hub {
namespace {

namespace fs = std::filesystem;

using store::testing::read_file;

class ReplayKeyTest : public ::testing::Test {
 protected:
  store::testing::TempDir temp;
  const fs::path root = temp.path();
  const fs::path dir = root / "data";  // made by the first start
};

TEST_F(ReplayKeyTest, AFirstStartMakesAPrivateRandomKeyThatLaterStartsReuse) {
  const auto made = load_or_create_replay_key(dir);  // the folder does not exist yet
  ASSERT_TRUE(made) << made.error();
  const fs::path file = dir / kReplayKeyFile;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(made->size(), kReplayKeySize);
  EXPECT_EQ(read_file(file), *made);

  for (int start = 0; start < 2; ++start) {
    const auto again = load_or_create_replay_key(dir);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *made);
  }
  EXPECT_EQ(read_file(file), *made);

  // Another hub's key is its own: the bytes are random, not derived from anything shared.
  const auto other = load_or_create_replay_key(root / "other");
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(*other, *made);
  EXPECT_NE(*made, std::string(kReplayKeySize, '\0'));
}

// A key file that is there but unusable stops the start and is left as it was: a new key would
// turn every retry of an answered request into idempotency_key_reused without a word.
TEST_F(ReplayKeyTest, AnUnusableKeyFileIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::string content;  // of the file; unused for the directory and the link
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "holds 0 bytes instead of 32"},
      {"short", std::string(31, 'k'), "holds 31 bytes instead of 32"},
      {"long", std::string(33, 'k'), "holds 33 bytes instead of 32"},
      {"hex with a newline", std::string(64, 'a') + "\n", "holds 65 bytes instead of 32"},
      {"directory", "", "not a regular file"},
      {"dangling link", "", "cannot read the replay key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / kReplayKeyFile;
    const std::string name = c.name;
    if (name == "directory") {
      fs::create_directory(file);
    } else if (name == "dangling link") {
      fs::create_symlink(dir / "gone", file);
    } else {
      std::ofstream(file, std::ios::binary) << c.content;
    }

    const auto loaded = load_or_create_replay_key(dir);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find(c.error), std::string::npos) << loaded.error();
    EXPECT_NE(loaded.error().find(file.string()), std::string::npos) << loaded.error();
    if (name == "directory") {
      EXPECT_TRUE(fs::is_directory(file));
    } else if (name == "dangling link") {
      EXPECT_TRUE(fs::is_symlink(file));
      EXPECT_FALSE(fs::exists(dir / "gone"));
    } else {
      EXPECT_EQ(read_file(file), c.content);
    }
  }
}

TEST_F(ReplayKeyTest, AKeyThatCannotBeMadeIsAnError) {
  std::ofstream(root / "plain-file") << "x";
  const fs::path data = root / "plain-file" / "data";
  const auto loaded = load_or_create_replay_key(data);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find((data / kReplayKeyFile).string() + ": Not a directory"),
            std::string::npos)
      << loaded.error();
}

TEST_F(ReplayKeyTest, AKeyFileTheHubMayNotReadIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ASSERT_TRUE(load_or_create_replay_key(dir));
  const fs::path file = dir / kReplayKeyFile;
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const auto loaded = load_or_create_replay_key(dir);
  ::chmod(file.c_str(), 0600);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("cannot read the replay key " + file.string()), std::string::npos)
      << loaded.error();
}

}  // namespace
}  // namespace kelpo::hub
