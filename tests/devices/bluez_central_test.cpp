#include "devices/bluez/central.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/job_deadline.hpp"
#include "skip_test.hpp"

extern char** environ;

namespace kelpo::devices::bluez {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, beside python3-dbusmock
constexpr const char* kPrinter = "AA:BB:CC:DD:EE:01";

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// BlueZ mocked by python-dbusmock (tests/e2e/bluez_printers.py) on a bus of the test's own, with
// an adapter and one printer that writes with response.
class MockedBlueZ : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path e2e = fs::path(std::getenv("KELPO_TEST_DATA")) / ".." / "e2e";
    template_ = e2e / "bluez_printers.py";
    driver_ = e2e / "bluez_mock.py";
    if (std::system("command -v dbus-daemon >/dev/null && /usr/bin/python3 -c 'import dbusmock'"
                    " 2>/dev/null") != 0) {
      // scripts/install-deps installs them.
      KELPO_SKIP_TEST("needs dbus-daemon and python3-dbusmock");
    }
    char pattern[] = "/tmp/kelpo-bluez-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const fs::path socket = dir_ / "bus.sock";
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><listen>unix:path="
        << socket.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    daemon_ = spawn({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork"});
    ASSERT_GT(daemon_, 0);
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(fs::exists(socket));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    mock_ = spawn({kPython, "-m", "dbusmock", "--system", "-t", template_.string(), "-l",
                   (dir_ / "bluez.log").string()});
    ASSERT_GT(mock_, 0);
    drive("wait");
    drive("adapter hci0");
    drive(std::string("printer hci0 ") + kPrinter +
          " -60 MTP-II 0000ffe0-0000-1000-8000-00805f9b34fb "
          "0000ffe1-0000-1000-8000-00805f9b34fb write");
  }

  void TearDown() override {
    stop(mock_);
    stop(daemon_);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void drive(const std::string& command) {
    ASSERT_EQ(std::system((std::string(kPython) + " " + driver_.string() + " " + command).c_str()),
              0)
        << command;
  }
  std::string bluez_log() const {
    std::ifstream in(dir_ / "bluez.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits (a minute at most, which only a hang reaches) until the mock logged `call`.
  bool logged(const std::string& call) const {
    for (int i = 0; i < 600; ++i) {
      if (bluez_log().find(call) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::shared_ptr<bluetooth::BlePeripheral> the_printer(bluetooth::BleCentral& central) {
    auto adapters = central.adapters();
    if (!adapters || adapters->size() != 1) return nullptr;
    auto peripherals = adapters->front()->peripherals();
    if (!peripherals || peripherals->size() != 1) return nullptr;
    return peripherals->front();
  }

  fs::path dir_, template_, driver_;
  pid_t daemon_ = -1, mock_ = -1;
};

// A device is named by what it advertises, never by the alias the computer's owner gave it:
// one that advertises no name has none.
TEST_F(MockedBlueZ, ADeviceThatAdvertisesNoNameHasNone) {
  drive("nameless hci0 AA:BB:CC:DD:EE:09 -50 Kitchen-printer");
  auto central = system_central();
  auto adapters = central->adapters();
  ASSERT_TRUE(adapters);
  ASSERT_EQ(adapters->size(), 1u);
  auto peripherals = adapters->front()->peripherals();
  ASSERT_TRUE(peripherals);
  std::map<std::uint8_t, std::optional<std::string>> names;  // by the address's last byte
  for (const auto& peripheral : *peripherals) {
    auto advertised = peripheral->properties();
    ASSERT_TRUE(advertised && *advertised);
    names[peripheral->address()[5]] = (*advertised)->name;
  }
  EXPECT_EQ(names, (std::map<std::uint8_t, std::optional<std::string>>{{0x01, "MTP-II"},
                                                                       {0x09, std::nullopt}}));
}

// A Connect that BlueZ does not answer within its bound is given up at the bound, not when the
// answer comes, and a Disconnect then tells BlueZ to stop trying.
TEST_F(MockedBlueZ, AConnectPastItsBoundIsGivenUpAndCancelled) {
  drive(std::string("slow hci0 ") + kPrinter + " 5 0");
  auto central = system_central();
  auto printer = the_printer(*central);
  ASSERT_TRUE(printer);
  const auto start = Clock::now();
  const auto made = printer->connect(300ms);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(*made);
  EXPECT_LT(Clock::now() - start, 4s);  // well before the mock's answer at 5 s
  EXPECT_TRUE(logged("Disconnect"));
}

// Inside a job, a write that the printer does not acknowledge fails once the job's bound has
// passed, whatever the write's own time; the next call of the connection still works.
TEST_F(MockedBlueZ, AJobsBoundEndsTheWritesMadeForIt) {
  auto central = system_central();
  auto printer = the_printer(*central);
  ASSERT_TRUE(printer);
  const auto made = printer->connect(5s);
  ASSERT_TRUE(made && *made);
  ASSERT_TRUE(printer->discover());
  const auto characteristics = printer->characteristics();
  ASSERT_EQ(characteristics.size(), 1u);
  EXPECT_TRUE(characteristics[0].write);
  EXPECT_FALSE(characteristics[0].write_without_response);

  drive(std::string("slow hci0 ") + kPrinter + " 0 5");
  const std::uint8_t chunk[] = {0x1b, 0x40};
  const auto start = Clock::now();
  {
    const bluetooth::JobDeadline job(Clock::now() + 300ms);
    EXPECT_FALSE(printer->write(characteristics[0], chunk, true));
  }
  EXPECT_LT(Clock::now() - start, 4s);  // well before the mock's acknowledgement at 5 s

  drive(std::string("slow hci0 ") + kPrinter + " 0 0");
  ASSERT_TRUE(printer->write(characteristics[0], chunk, true));
  drive("writes > " + (dir_ / "writes.txt").string());
  std::ifstream in(dir_ / "writes.txt");
  std::stringstream writes;
  writes << in.rdbuf();
  // The late answer of the abandoned write was dropped; both writes reached the printer.
  EXPECT_EQ(writes.str(), std::string(kPrinter) + " request 1b40\n" + kPrinter + " request 1b40\n");
}

}  // namespace
}  // namespace kelpo::devices::bluez
