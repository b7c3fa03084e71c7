#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "devices/jobs.hpp"
#include "devices/transport.hpp"
#include "loopback_printer.hpp"

namespace kelpo::devices {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackPrinter;

// The forms of each kind are core::printers::parse_target's (its table of cases is there); a
// stored printer's kind text and address reach it with their white space dropped.
TEST(ParseTarget, ReadsAStoredPrintersKindAndAddress) {
  struct Case {
    const char* kind;
    std::string address;
    std::optional<PrintTarget> target;
  } cases[] = {
      {"network", "  192.168.1.50  ", NetworkTarget{"192.168.1.50", 9100}},
      {"network", "\u00a0printer.local:9101\u3000", NetworkTarget{"printer.local", 9101}},
      {"network", "host:+9100", std::nullopt},
      {"network", "   ", std::nullopt},
      {"device", " com3 ", DeviceTarget{"\\\\.\\COM3"}},
      {"device", "/etc/passwd", std::nullopt},
      {"bluetooth", "AA:BB:CC:DD:EE:FF", BluetoothTarget{"AA:BB:CC:DD:EE:FF"}},
      {"bluetooth", "{AA}", std::nullopt},
      {"serial", "x", std::nullopt},
      {"Network", "10.0.0.2", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_target(c.kind, c.address);
    EXPECT_EQ(parsed.has_value(), c.target.has_value()) << c.kind << " " << c.address;
    if (parsed && c.target) EXPECT_EQ(*parsed, *c.target) << c.address;
    if (!parsed) {
      EXPECT_EQ(parsed.error().code(), "invalid_address");
      EXPECT_EQ(parsed.error().message(), "invalid printer address");
    }
  }
}

TEST(NetworkTransport, BytesArriveExactlyAtALoopbackPrinter) {
  LoopbackPrinter printer;
  const escpos::Bytes bytes{0x1B, 0x40, 'h', 'i', 0x0A};
  ASSERT_TRUE(send(NetworkTarget{"127.0.0.1", printer.port()}, bytes, 3s, nullptr));
  ASSERT_TRUE(send(NetworkTarget{"127.0.0.1", printer.port()}, {}, 3s, nullptr));
  // The sender shut its side down, so the printer has both by the time its reads end.
  for (int i = 0; i < 200 && printer.received().size() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(printer.received(), (std::vector<escpos::Bytes>{bytes, {}}));
}

TEST(NetworkTransport, ARefusedConnectionIsUnreachable) {
  const testing::DeadPort dead;
  const auto sent = send(NetworkTarget{"127.0.0.1", dead.port()}, {1}, 3s, nullptr);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code(), "unreachable");
  EXPECT_TRUE(sent.error().message().starts_with("couldn't reach the printer: "));
  EXPECT_FALSE(probe(NetworkTarget{"127.0.0.1", dead.port()}, 1s, nullptr));
}

TEST(NetworkTransport, AProbeConnectsAndWritesNothing) {
  LoopbackPrinter printer;
  EXPECT_TRUE(probe(NetworkTarget{"127.0.0.1", printer.port()}, 1s, nullptr));
  for (int i = 0; i < 200 && printer.received().empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(printer.received(), (std::vector<escpos::Bytes>{{}}));
}

// Only a character device takes a print job: a regular file or a FIFO at the path is refused.
TEST(DeviceTransport, WritesOnlyToCharacterDevices) {
  EXPECT_TRUE(write_device("/dev/null", {1, 2, 3}));
  const auto dir =
      std::filesystem::temp_directory_path() / ("kelpo-dev-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "file";
  std::ofstream(file) << "keep";
  const auto refused = write_device(file.string(), {'x'});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "couldn't reach the printer: not a character device");
  std::ifstream in(file);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  EXPECT_FALSE(write_device((dir / "missing").string(), {'x'}));
  EXPECT_FALSE(probe(DeviceTarget{file.string()}, 1s, nullptr));
  EXPECT_TRUE(probe(DeviceTarget{"/dev/null"}, 1s, nullptr));
  std::filesystem::remove_all(dir);
}

core::Printer printer(std::string id, std::string name, core::PrinterKind kind,
                      std::string address) {
  return core::Printer{std::move(id), std::move(name), kind, std::move(address), 80,
                       false,         false,           {}};
}

TEST(PrintJobs, FailuresComeSortedByPrinterNameAndAnUnreadableAddressIsNeverSent) {
  LoopbackPrinter live;
  const testing::DeadPort dead_port;
  const auto dead = "127.0.0.1:" + std::to_string(dead_port.port());
  std::vector<PrintJob> jobs{
      print_job(printer("1", "b", core::PrinterKind::Network, dead), {1}),
      print_job(printer("2", "A", core::PrinterKind::Network, "bad address"), {2}),
      print_job(printer("3", "ok", core::PrinterKind::Network,
                        "127.0.0.1:" + std::to_string(live.port())),
                {3}),
      print_job(printer("4", "a", core::PrinterKind::Device, "/etc/passwd"), {4}),
  };
  const auto failures = run_jobs(std::move(jobs), nullptr);
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0],
            (core::PrintFailure{"2", "A", "invalid_address", "invalid printer address"}));
  EXPECT_EQ(failures[1],
            (core::PrintFailure{"4", "a", "invalid_address", "invalid printer address"}));
  EXPECT_EQ(failures[2].printer_name, "b");
  EXPECT_EQ(failures[2].code, "unreachable");
  EXPECT_TRUE(run_jobs({}, nullptr).empty());
}

TEST(PrintJobs, BluetoothJobsForOnePrinterMerge) {
  auto bt = [](std::string id, escpos::Bytes b) {
    return print_job(printer(std::move(id), "p", core::PrinterKind::Bluetooth, "AA:BB"),
                     std::move(b));
  };
  auto net = print_job(printer("n", "n", core::PrinterKind::Network, "h"), {9});
  auto bad = print_job(printer("x", "x", core::PrinterKind::Bluetooth, "{bad}"), {7});
  auto bad2 = print_job(printer("x", "x", core::PrinterKind::Bluetooth, "{bad}"), {8});
  const auto merged = merge_jobs({bt("1", {1}), net, bt("1", {2}), bad, bad2, bt("2", {3})});
  ASSERT_EQ(merged.size(), 5u);
  EXPECT_EQ(merged[0].bytes, (escpos::Bytes{1, 2}));
  EXPECT_EQ(merged[1].printer_id, "n");
  EXPECT_EQ(merged[2].bytes, (escpos::Bytes{7}));
  EXPECT_EQ(merged[3].bytes, (escpos::Bytes{8}));
  EXPECT_EQ(merged[4].printer_id, "2");
}

// A job whose run ends abnormally is a failure of its printer, not a silent success.
TEST(PrintJobs, AJobThatThrowsIsReportedAsAFailure) {
  struct Throwing : BluetoothLink {
    std::expected<void, TransportError> write(std::string_view, const escpos::Bytes&,
                                              std::chrono::milliseconds) override {
      throw std::runtime_error("library crashed");
    }
    bool is_available(std::string_view) override { return false; }
  } link;
  const auto failures =
      run_jobs({print_job(printer("1", "bt", core::PrinterKind::Bluetooth, "AA:BB"), {1})}, &link);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].printer_id, "1");
  EXPECT_EQ(failures[0].code, "unreachable");
}

}  // namespace
}  // namespace kelpo::devices
