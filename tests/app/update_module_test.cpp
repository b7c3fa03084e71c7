#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/minisign_signer.hpp"
#include "app/updater/program_file.hpp"
#include "app/updater/update_module.hpp"

// The updater module as the shell drives it, against the update tests' own HTTPS server on
// loopback: what it downloads, verifies, installs and refuses, and how it stops.
namespace kelpo::app::updater {
namespace {

namespace fs = std::filesystem;
using testing::b64;
using testing::TestSigner;

// How long a call that answers at once (a progress, a refusal) may take before its test fails.
constexpr std::chrono::milliseconds kPromptAnswer{10000};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The update server (tests/e2e/update_server.py) serving a folder of the test's own.
class UpdateSite {
 public:
  UpdateSite()
      : folder_(fs::temp_directory_path() / ("kelpo-updates-" + std::to_string(::getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(root());
    const auto cert = folder_ / "cert.pem";
    const auto key = folder_ / "key.pem";
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
        "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    cert_pem_ = read_file(cert);
    const auto port_file = folder_ / "port";
    pid_ = ::fork();
    if (pid_ == 0) {
      std::freopen(port_file.c_str(), "w", stdout);
      const std::string server = std::string(KELPO_E2E_TESTS) + "/update_server.py";
      ::execlp("python3", "python3", server.c_str(), root().c_str(), cert.c_str(), key.c_str(),
               nullptr);
      std::_Exit(127);
    }
    // Bounded only so that a server that never starts ends the test.
    for (int i = 0; i < 2400 && read_file(port_file).find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const auto port = read_file(port_file);
    if (port.find('\n') != std::string::npos) port_ = std::stoi(port);
  }
  ~UpdateSite() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  bool running() const { return port_ != 0; }
  fs::path root() const { return folder_ / "site"; }
  fs::path folder() const { return folder_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string endpoint() const {
    return base() + "/kelpo/actualizaciones/{{target}}/{{arch}}/{{current_version}}";
  }
  // The release description the running 0.1.4 is answered.
  void describe(std::string_view version, std::string_view url, std::string_view signature) {
    write_file(root() / "kelpo/actualizaciones" / target() / arch() / "0.1.4",
               R"({"version":")" + std::string(version) + R"(","url":")" + std::string(url) +
                   R"(","signature":")" + std::string(signature) + R"("})");
  }
  online::HttpOptions http() const {
    online::HttpOptions options;
    options.extra_trust_pem = cert_pem_;
    options.limit = std::chrono::milliseconds(60000);
    return options;
  }
  std::string requests() const { return read_file(root() / "requests.log"); }

 private:
  fs::path folder_;
  std::string cert_pem_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The running app's arguments, which a trial start is given.
const std::vector<std::string> kStartArguments{"--data-dir", "/the/data", "--lan-port", "0"};

// An update module for the running version 0.1.4 whose program is a file of the test's own.
class UpdateModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.running()) << "the update server did not start";
    write_file(program_, "the program 0.1.4");
    fs::permissions(program_, fs::perms::owner_all);
  }

  std::unique_ptr<UpdateModule> module(DownloadLimits limits = {}) {
    UpdaterSettings settings{{site_.endpoint()}, b64(signer_.public_key_file()), "passive"};
    return std::make_unique<UpdateModule>(
        settings, "0.1.4",
        UpdateHooks{program_,
                    [this]() -> std::expected<void, std::string> {
                      if (!restart_refusal_.empty()) return std::unexpected(restart_refusal_);
                      std::lock_guard lock(mutex_);
                      ++restarts_;
                      changed_.notify_all();
                      return {};
                    },
                    site_.http(), limits, kStartArguments, KELPO_PROGRAM});
  }

  // A package served under pkg/NAME, signed for `version` as releases are.
  std::string publish(const std::string& name, std::string_view content,
                      std::string_view version = "0.1.5") {
    write_file(site_.root() / "pkg" / name, content);
    return b64(signer_.sign(
        content, "timestamp:1\tfile:" + name + "\tversion:" + std::string(version) +
                     "\ttarget:" + std::string(target()) + "\tarch:" + std::string(arch())));
  }

  // Calls `name` and waits at most `wait` for its answer; none when the module restarted
  // instead or the wait ran out. The default is generous: only a hang ends it without an answer
  // or a restart. A call answered at once is given a short wait, so that a fault fails its test
  // quickly instead of after minutes.
  struct Answer {
    std::optional<CommandReply> reply;
    int restarts = 0;
  };
  Answer call(UpdateModule& updates, const std::string& name,
              std::chrono::milliseconds wait = std::chrono::minutes(2)) {
    auto answer = std::make_shared<std::optional<CommandReply>>();
    const int before = restarts();
    updates.invoke(CommandCall{"plugin:updater|" + name, {}, "main"},
                   [this, answer](CommandReply reply) {
                     std::lock_guard lock(mutex_);
                     *answer = std::move(reply);
                     changed_.notify_all();
                   });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return answer->has_value() || restarts_ > before; });
    return {*answer, restarts_ - before};
  }

  // `download` until the progress is no longer "downloading" (or `until` holds), for at most
  // `bound` in all.
  std::string download_until(UpdateModule& updates,
                             const std::function<bool(const std::string&)>& until = {},
                             std::chrono::milliseconds bound = std::chrono::minutes(2)) {
    std::string progress;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      // A download answers its progress at once.
      auto answer = call(updates, "download", kPromptAnswer);
      progress = answer.reply ? answer.reply->json : "no answer";
      if (progress.find(R"("state":"downloading")") == std::string::npos) break;
      if (until && until(progress)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return progress;
  }

  int restarts() {
    std::lock_guard lock(mutex_);
    return restarts_;
  }
  fs::path partial() const { return program_.parent_path() / ".kelpo.update"; }

  UpdateSite site_;
  TestSigner signer_;
  // Why the restart cannot be made, when it cannot (its watch does not start, say).
  std::string restart_refusal_;
  fs::path program_ = site_.folder() / "bin" / "kelpo";

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int restarts_ = 0;
};

std::string refused(std::string_view why) { return "\"" + std::string(why) + "\""; }

// A new program as 0.1.5: it answers its version, and its trial start with the running app's
// arguments; anything else fails. `before` runs first.
std::string program_0_1_5(std::string_view before = "") {
  return "#!/bin/sh\n" + std::string(before) +
         "case \"$*\" in\n"
         "  --version) echo kelpo 0.1.5 ;;\n"
         "  '--trial-start --data-dir /the/data --lan-port 0') echo kelpo 0.1.5 started ;;\n"
         "  *) exit 9 ;;\n"
         "esac\n";
}

// What the updater runs after a restart is only ever a package whose signature verified, on
// the path the shell takes: check, download, install.
TEST_F(UpdateModuleTest, DownloadedCodeIsNeverRunUnchecked) {
  auto updates = module();
  const std::string program = read_file(program_);
  const std::string good = program_0_1_5();

  // Signed, then changed on the server.
  const auto signature = publish("tampered", "#!/bin/sh\necho kelpo 0.1.5 \n");
  write_file(site_.root() / "pkg/tampered", good);
  site_.describe("0.1.5", site_.base() + "/pkg/tampered", signature);
  ASSERT_TRUE(call(*updates, "check").reply->ok);
  const std::string size = std::to_string(good.size());
  EXPECT_NE(
      download_until(*updates).find(
          R"("state":"failed","downloaded":)" + size + R"(,"contentLength":)" + size +
          R"(,"error":"the package's signature does not verify: signature: does not match the data")"),
      std::string::npos);
  EXPECT_EQ(call(*updates, "install").reply->json, refused("download the update first"));
  EXPECT_EQ(call(*updates, "download_and_install").reply->json,
            refused("the package's signature does not verify: signature: does not match the data"));

  // Verified when downloaded, then changed beside the program before the install.
  site_.describe("0.1.5", site_.base() + "/pkg/kelpo-0.1.5", publish("kelpo-0.1.5", good));
  ASSERT_TRUE(call(*updates, "check").reply->ok);
  EXPECT_NE(download_until(*updates).find(R"("state":"downloaded")"), std::string::npos);
  write_file(partial(), "#!/bin/sh\necho kelpo 6.6.6\n");
  EXPECT_EQ(call(*updates, "install").reply->json,
            refused("the package's signature does not verify: signature: does not match the data"));

  EXPECT_EQ(restarts(), 0);
  EXPECT_EQ(read_file(program_), program);

  // The signed package itself.
  ASSERT_TRUE(call(*updates, "check").reply->ok);
  const auto installed = call(*updates, "download_and_install");
  EXPECT_FALSE(installed.reply) << installed.reply->json;
  EXPECT_EQ(installed.restarts, 1);
  EXPECT_EQ(read_file(program_), good);
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(partial()));
  // The old program is kept until the new one has started: then it removes it.
  EXPECT_EQ(read_file(previous_program(program_)), program);
}

// A signed package that does not start here (a binary of another architecture signed as this
// platform's, a program that fails, one that is another version) is refused at the install: the
// old program stays, nothing restarts, and the package is removed.
TEST_F(UpdateModuleTest, APackageThatDoesNotStartHereIsRefusedAndTheOldProgramStays) {
  auto updates = module();
  const std::string program = read_file(program_);
  // This machine's own small program, marked as built for another processor (e_machine).
  std::string foreign = read_file("/bin/true");
  ASSERT_GT(foreign.size(), 20u);
  foreign[18] = static_cast<char>(arch() == "aarch64" ? 62 : 183);
  foreign[19] = 0;
  struct Case {
    const char* what;
    std::string content;
    std::string refusal;
  };
  const Case cases[] = {
      {"another architecture's binary", foreign,
       "the new program does not start: Exec format error"},
      {"a program that fails", "#!/bin/sh\nexit 3\n",
       "the new program does not start: it exited with status 3"},
      {"another version", "#!/bin/sh\necho kelpo 0.1.4\n",
       R"(the new program answers \"kelpo 0.1.4\" to --version, not \"kelpo 0.1.5\")"},
      {"a program that answers its version but fails at its start",
       "#!/bin/sh\n[ \"$1\" = --version ] && echo kelpo 0.1.5 && exit 0\nexit 3\n",
       "the new program does not start with this app's settings: it exited with status 3"},
      {"a program whose start answers no start", "#!/bin/sh\necho kelpo 0.1.5\n",
       R"(the new program's trial start answers \"kelpo 0.1.5\", not \"kelpo 0.1.5 started\")"},
  };
  for (const auto& c : cases) {
    site_.describe("0.1.5", site_.base() + "/pkg/kelpo-0.1.5", publish("kelpo-0.1.5", c.content));
    ASSERT_TRUE(call(*updates, "check").reply->ok) << c.what;
    EXPECT_NE(download_until(*updates).find(R"("state":"downloaded")"), std::string::npos)
        << c.what;
    const auto installed = call(*updates, "install");
    ASSERT_TRUE(installed.reply) << c.what;
    EXPECT_EQ(installed.reply->json, refused("the update could not be installed: " + c.refusal))
        << c.what;
    EXPECT_EQ(installed.restarts, 0) << c.what;
    EXPECT_EQ(read_file(program_), program) << c.what;
    EXPECT_EQ(
        std::distance(fs::directory_iterator(program_.parent_path()), fs::directory_iterator()), 1)
        << c.what << ": only the program is left beside it";
    EXPECT_EQ(call(*updates, "install", kPromptAnswer).reply->json,
              refused("download the update first"))
        << c.what;
  }
}

// Nothing is fetched under a signature that is not the release's: each is refused by the check.
TEST_F(UpdateModuleTest, ASignatureNotMadeForTheOfferedReleaseIsRefusedBeforeAnyDownload) {
  auto updates = module();
  const std::string content = "#!/bin/sh\necho kelpo\n";
  const TestSigner other;
  struct Case {
    const char* what;
    std::string signature;
    std::string refusal;
  };
  const Case cases[] = {
      {"an older version's", publish("kelpo-0.1.5", content, "0.1.3"),
       "the package is signed as version 0.1.3, not 0.1.5"},
      {"no version", b64(signer_.sign(content, "timestamp:1\tfile:kelpo-0.1.5\thashed")),
       "the package's signature names no version"},
      {"another file's", b64(signer_.sign(content, "file:kelpo-0.1.3\tversion:0.1.5")),
       "the package is signed as file kelpo-0.1.3, not kelpo-0.1.5"},
      {"a legacy one", b64(signer_.sign(content, "file:kelpo-0.1.5\tversion:0.1.5", false)),
       "signature: not prehashed (only \\\"ED\\\" signatures are accepted)"},
      {"another key's", b64(other.sign(content, "file:kelpo-0.1.5\tversion:0.1.5")),
       "signature: the trusted comment was changed"},
      {"not Base64", "%%%", "signature: not Base64"},
      {"another platform's",
       b64(signer_.sign(content, "file:kelpo-0.1.5\tversion:0.1.5\ttarget:" +
                                     std::string(target()) + "\tarch:sparc")),
       "the package is signed for " + std::string(target()) + "/sparc, not " +
           std::string(target()) + "/" + std::string(arch())},
  };
  for (const auto& c : cases) {
    site_.describe("0.1.5", site_.base() + "/pkg/kelpo-0.1.5", c.signature);
    const auto answer = call(*updates, "check");
    ASSERT_TRUE(answer.reply) << c.what;
    EXPECT_EQ(answer.reply->json, refused("the package's signature is refused: " + c.refusal))
        << c.what;
    EXPECT_EQ(call(*updates, "download").reply->json, refused("check for an update first"))
        << c.what;
  }
  EXPECT_EQ(site_.requests().find("/pkg/"), std::string::npos) << site_.requests();
}

// What the new program starts in its trials ends with them: a process it leaves behind holding
// its output neither holds the trial until its bound nor lives on.
TEST_F(UpdateModuleTest, ATrialEndsEverythingTheNewProgramStarted) {
  auto updates = module();
  const fs::path left = site_.folder() / "left-behind";
  const std::string program = program_0_1_5("sleep 600 &\necho $! >>" + left.string() + "\n");
  site_.describe("0.1.5", site_.base() + "/pkg/kelpo-0.1.5", publish("kelpo-0.1.5", program));
  ASSERT_TRUE(call(*updates, "check").reply->ok);
  EXPECT_NE(download_until(*updates).find(R"("state":"downloaded")"), std::string::npos);
  const auto installed = call(*updates, "install");
  EXPECT_FALSE(installed.reply) << installed.reply->json;
  EXPECT_EQ(installed.restarts, 1);
  std::istringstream pids(read_file(left));
  int trials = 0;
  for (pid_t pid = 0; pids >> pid; ++trials) {
    // Gone, or ended and not yet reaped by whoever adopted it.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto state = stat.find(") ");
    EXPECT_TRUE(stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z'))
        << "process " << pid << " lives on: " << stat;
  }
  EXPECT_EQ(trials, 2) << "the version's and the start's";
}

// A restart that cannot be made (the watch over the new program's first start does not run)
// leaves the old program in place: an update is never left to start unwatched.
TEST_F(UpdateModuleTest, ARestartThatCannotBeMadePutsTheOldProgramBack) {
  restart_refusal_ = "the watch of the new program's start does not run";
  auto updates = module();
  const std::string program = read_file(program_);
  site_.describe("0.1.5", site_.base() + "/pkg/kelpo-0.1.5",
                 publish("kelpo-0.1.5", program_0_1_5()));
  ASSERT_TRUE(call(*updates, "check").reply->ok);
  const auto installed = call(*updates, "download_and_install");
  ASSERT_TRUE(installed.reply);
  EXPECT_EQ(installed.reply->json,
            refused("the update could not be installed: " + restart_refusal_));
  EXPECT_EQ(read_file(program_), program);
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(std::distance(fs::directory_iterator(program_.parent_path()), fs::directory_iterator()),
            1)
      << "only the program is left beside it";
}

TEST_F(UpdateModuleTest, DownloadsStayWithinTheirBounds) {
  constexpr std::uint64_t kBound = 1 << 20;
  auto updates = module({kBound, 0});
  const std::string signature = publish("kelpo-0.1.5", std::string(kBound, 'k'));
  struct Case {
    const char* what;
    std::string path;
    std::string progress;  // expected in the last progress
  };
  const Case cases[] = {
      {"a package at the bound", "/pkg/kelpo-0.1.5",
       R"("state":"downloaded","downloaded":1048576,"contentLength":1048576,"error":null)"},
      {"an announced 1 TiB", "/huge/kelpo-0.1.5",
       R"x("state":"failed","downloaded":0,"contentLength":1099511627776,"error":"the package is too large: 1099511627776 bytes (at most 1048576)")x"},
      {"an endless body", "/endless/kelpo-0.1.5",
       R"("contentLength":null,"error":"the package is too large: )"},
  };
  for (const auto& c : cases) {
    site_.describe("0.1.5", site_.base() + c.path, signature);
    ASSERT_TRUE(call(*updates, "check").reply->ok) << c.what;
    EXPECT_NE(download_until(*updates).find(c.progress), std::string::npos) << c.what;
    EXPECT_EQ(fs::exists(partial()), c.path == "/pkg/kelpo-0.1.5") << c.what;
  }

  // Less room than the margin: refused before the body.
  auto cramped = module({kBound, std::uint64_t{1} << 62});
  site_.describe("0.1.5", site_.base() + "/pkg/kelpo-0.1.5", signature);
  ASSERT_TRUE(call(*cramped, "check").reply->ok);
  EXPECT_NE(
      download_until(*cramped).find(
          R"("downloaded":0,"contentLength":1048576,"error":"not enough free space beside the program for a package of 1048576 bytes")"),
      std::string::npos);
}

TEST_F(UpdateModuleTest, OneUpdateRunsAtATimeAndAStopEndsIt) {
  auto updates = module();
  site_.describe("0.1.5", site_.base() + "/drip/kelpo-0.1.5", publish("kelpo-0.1.5", "k"));
  ASSERT_TRUE(call(*updates, "check").reply->ok);

  std::mutex mutex;
  std::optional<CommandReply> first;
  updates->invoke(CommandCall{"plugin:updater|download_and_install", {}, "main"},
                  [&](CommandReply reply) {
                    std::lock_guard lock(mutex);
                    first = std::move(reply);
                  });
  // The drip sends its first piece at once: a few seconds see the download under way.
  const auto progress = download_until(
      *updates,
      [](const std::string& p) { return p.find(R"("downloaded":0,)") == std::string::npos; },
      std::chrono::seconds(15));
  ASSERT_NE(progress.find(R"("state":"downloading")"), std::string::npos) << progress;
  EXPECT_TRUE(fs::exists(partial()));
  for (const char* second : {"download_and_install", "install"}) {
    // A refusal answers at once; a second update let through would wait on the drip instead.
    const auto answer = call(*updates, second, kPromptAnswer);
    ASSERT_TRUE(answer.reply) << second;
    EXPECT_EQ(answer.reply->json, refused("an update is already running")) << second;
  }

  // The drip lasts far longer than any test: only a stop that drops the download returns.
  updates->stop();
  {
    std::lock_guard lock(mutex);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->json, refused("the app is stopping"));
  }
  EXPECT_FALSE(fs::exists(partial()));
  const auto after_stop = call(*updates, "check", kPromptAnswer);
  ASSERT_TRUE(after_stop.reply);
  EXPECT_EQ(after_stop.reply->json, refused("the app is stopping"));
  EXPECT_EQ(restarts(), 0);
}

}  // namespace
}  // namespace kelpo::app::updater
