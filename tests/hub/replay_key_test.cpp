#include "hub/replay_key.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "hub/file_modes.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub {
namespace {

namespace fs = std::filesystem;

using store::testing::read_file;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 07777;  // never a mode a case expects
  return st.st_mode & 07777;
}

// The hub's start: the data folder narrowed, then the key read.
std::expected<std::string, std::string> start_with(const fs::path& dir) {
  if (auto narrowed = narrow_private_folder(dir); !narrowed)
    return std::unexpected(narrowed.error());
  return load_or_create_replay_key(dir);
}

// Runs `check` as the unprivileged account 65534 (in a child process when this one is root, as
// in CI, where every file is readable) and answers the failure it reports, empty when none.
std::string as_unprivileged(const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  int report[2];
  if (::pipe(report) != 0) return "cannot make a pipe";
  const pid_t child = ::fork();
  if (child < 0) return "cannot fork";
  if (child == 0) {
    ::close(report[0]);
    std::string failure = "cannot drop to 65534";
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      failure = ::geteuid() == 65534 ? check() : "still privileged";
    }
    const ssize_t ignored = ::write(report[1], failure.data(), failure.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += " (the child did not end well)";
  return failure;
}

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
// turn every retry of an answered request into idempotency_key_reused without a word. A link is
// never followed, neither to read a key nor to narrow what it points at, and a FIFO never holds
// the start waiting for a writer.
TEST_F(ReplayKeyTest, AnUnusableKeyFileIsRefusedAndLeftAlone) {
  enum class Kind { file, directory, link, fifo };
  struct Case {
    const char* name;
    Kind kind;
    std::string content;  // of the file, or of the link's target
    std::string error;
  };
  const std::string key_sized(kReplayKeySize, 'k');
  const Case cases[] = {
      {"empty", Kind::file, "", "holds 0 bytes instead of 32"},
      {"short", Kind::file, std::string(31, 'k'), "holds 31 bytes instead of 32"},
      {"long", Kind::file, std::string(33, 'k'), "holds 33 bytes instead of 32"},
      {"hex with a newline", Kind::file, std::string(64, 'a') + "\n",
       "holds 65 bytes instead of 32"},
      {"directory", Kind::directory, "", "not a regular file"},
      {"dangling link", Kind::link, "", "a symbolic link, not kelpo's own file"},
      {"link to a key-sized file", Kind::link, key_sized, "a symbolic link, not kelpo's own file"},
      {"FIFO", Kind::fifo, "", "not a regular file"},
  };
  const fs::path outside = root / "outside";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::remove(outside);
    fs::create_directories(dir);
    const fs::path file = dir / kReplayKeyFile;
    switch (c.kind) {
      case Kind::file:
        std::ofstream(file, std::ios::binary) << c.content;
        break;
      case Kind::directory:
        fs::create_directory(file);
        break;
      case Kind::link:
        if (!c.content.empty()) {
          std::ofstream(outside, std::ios::binary) << c.content;
          ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
        }
        fs::create_symlink(outside, file);
        break;
      case Kind::fifo:
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        break;
    }

    // Bounded only so that a start that waits on the FIFO fails instead of hanging the suite.
    auto started = std::async(std::launch::async, [&] { return start_with(dir); });
    if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // lets a waiting open go
      ::close(::open(file.c_str(), O_WRONLY));
      ADD_FAILURE() << "the start waited on the key file";
    }
    const auto loaded = started.get();
    if (loaded) {
      ADD_FAILURE() << "the file was taken as a key";
      continue;
    }
    EXPECT_NE(loaded.error().find(c.error), std::string::npos) << loaded.error();
    EXPECT_NE(loaded.error().find(file.string()), std::string::npos) << loaded.error();
    switch (c.kind) {
      case Kind::file:
        EXPECT_EQ(read_file(file), c.content);
        break;
      case Kind::directory:
        EXPECT_TRUE(fs::is_directory(file));
        break;
      case Kind::link:
        EXPECT_TRUE(fs::is_symlink(file));
        if (c.content.empty()) {
          EXPECT_FALSE(fs::exists(outside));
        } else {
          EXPECT_EQ(read_file(outside), c.content);
          EXPECT_EQ(mode_of(outside), 0644u) << "what the link points at is not the hub's";
        }
        break;
      case Kind::fifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file)));
        break;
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
  ASSERT_TRUE(load_or_create_replay_key(dir));
  const fs::path file = dir / kReplayKeyFile;
  if (::geteuid() == 0) {
    // The account the check runs as owns the folder, as the hub owns its own.
    ASSERT_EQ(::chmod(root.c_str(), 0711), 0);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  const std::string failure = as_unprivileged([&]() -> std::string {
    if (::chmod(file.c_str(), 0) != 0) return "cannot take the owner's read permission";
    const auto loaded = load_or_create_replay_key(dir);
    ::chmod(file.c_str(), 0600);
    if (loaded) return "an unreadable key was read";
    const std::string expected =
        "cannot read the replay key " + file.string() + ": Permission denied";
    if (loaded.error().find(expected) == std::string::npos) return "told " + loaded.error();
    return {};
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace kelpo::hub
