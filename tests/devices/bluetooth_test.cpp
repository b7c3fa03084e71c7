#include "devices/bluetooth/printer_rules.hpp"
#include "devices/bluetooth/printers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <thread>

#include "fake_bluetooth.hpp"

namespace kelpo::devices::bluetooth {
namespace {

using namespace std::chrono_literals;
using testing::FakeRadio;
using testing::Log;
using Kind = TransportError::Kind;
using Ms = std::chrono::milliseconds;
using Sleeps = std::vector<Ms>;

// What the transport gives every Bluetooth job.
constexpr Ms kBound = 30s;

constexpr std::array<std::uint8_t, 6> kPrinter{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F};
constexpr const char* kPrinterId = "AA:BB:CC:DD:EE:0F";

const std::string kFfe0 = "0000ffe0-0000-1000-8000-00805f9b34fb";
const std::string kFfe1 = "0000ffe1-0000-1000-8000-00805f9b34fb";
const std::string kIsscService = "49535343-fe7d-4ae5-8fa9-9fafd205e455";
const std::string kIsscWrite = "49535343-8841-43f4-a8d4-ecbe34729bb3";
const std::string kMakerService = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";

Characteristic with_response(std::string service, std::string characteristic) {
  return {std::move(service), std::move(characteristic), true, false};
}
Characteristic without_response(std::string service, std::string characteristic) {
  return {std::move(service), std::move(characteristic), false, true};
}
Characteristic read_only(std::string service, std::string characteristic) {
  return {std::move(service), std::move(characteristic), false, false};
}

escpos::Bytes bytes_of(std::size_t n) {
  escpos::Bytes bytes(n);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  return bytes;
}

TEST(LikelyPrinter, NamesAndServices) {
  struct Case {
    std::optional<std::string> name;
    std::vector<std::string> services;
    bool likely;
  } cases[] = {
      {std::nullopt, {kFfe0}, true},
      {"MTP-II", {}, true},
      {"Printer_58", {}, true},
      {"Composer", {}, true},  // "pos" inside another word still counts
      {"GOOJPRT PT-210", {}, true},
      {"Kitchen Speaker", {}, false},
      {"Kitchen Speaker", {"0000180f-0000-1000-8000-00805f9b34fb"}, false},
      {std::nullopt, {}, false},
      {std::nullopt, {kIsscService}, true},
      {"", {kMakerService}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(likely_printer(c.name, c.services), c.likely) << c.name.value_or("(no name)");
  }
}

TEST(PickWriteCharacteristic, KnownPairsFirstThenMakersOwnServices) {
  struct Case {
    const char* what;
    std::vector<Characteristic> list;
    std::optional<std::size_t> index;
    WriteMode mode = WriteMode::with_response;
  } cases[] = {
      {"a known pair writable without response only",
       {without_response(kFfe0, kFfe1)},
       0,
       WriteMode::without_response},
      {"the table order decides over the list order: pair 2 before pair 5",
       {with_response(kFfe0, kFfe1), without_response(kIsscService, kIsscWrite)},
       1,
       WriteMode::without_response},
      {"a known pair that cannot be written is skipped",
       {read_only(kIsscService, kIsscWrite), with_response(kFfe0, kFfe1)},
       1},
      {"both write flags write with response",
       {{kFfe0, kFfe1, true, true}},
       0,
       WriteMode::with_response},
      {"the standard services are never chosen",
       {with_response("00001800-0000-1000-8000-00805f9b34fb",
                      "00002a00-0000-1000-8000-00805f9b34fb"),
        with_response("00001801-0000-1000-8000-00805f9b34fb",
                      "00002a05-0000-1000-8000-00805f9b34fb"),
        with_response("0000180a-0000-1000-8000-00805f9b34fb",
                      "00002a29-0000-1000-8000-00805f9b34fb"),
        with_response("abcd180f-0000-1000-8000-00805f9b34fb",
                      "00002a19-0000-1000-8000-00805f9b34fb")},
       std::nullopt},
      {"a maker's own service after a standard one",
       {with_response("0000180a-0000-1000-8000-00805f9b34fb",
                      "00002a29-0000-1000-8000-00805f9b34fb"),
        read_only(kMakerService, "6e400003-b5a3-f393-e0a9-e50e24dcca9e"),
        without_response(kMakerService, "6e400002-b5a3-f393-e0a9-e50e24dcca9e")},
       2,
       WriteMode::without_response},
      {"an empty list", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto choice = pick_write_characteristic(c.list);
    ASSERT_EQ(choice.has_value(), c.index.has_value()) << c.what;
    if (!choice) continue;
    EXPECT_EQ(choice->index, *c.index) << c.what;
    EXPECT_EQ(choice->mode, c.mode) << c.what;
  }
}

// Three devices and two leftovers: a printer at -80, a phone at -40 and a printer at -60 come as
// printer -60, printer -80, phone -40; two equal devices keep the library's order; a device
// without signal strength or whose properties fail is left out and not remembered as seen.
TEST(BluetoothScan, ListsLikelyPrintersFirstThenByStrength) {
  FakeRadio radio;
  radio.nearby({0xAA, 0, 0, 0, 0, 1}, Advertisement{"Printer A", {}, -80});
  radio.nearby({0xbb, 0, 0, 0, 0, 2}, Advertisement{"Phone", {}, -40});
  radio.nearby({0xCC, 0, 0, 0, 0, 3}, Advertisement{std::nullopt, {kFfe0}, -60});
  radio.nearby({0xDD, 0, 0, 0, 0, 4}, Advertisement{"Speaker 1", {}, -70});
  radio.nearby({0xEE, 0, 0, 0, 0, 5}, Advertisement{"Speaker 2", {}, -70});
  radio.nearby({0x01, 0, 0, 0, 0, 6}, Advertisement{"Printer Far", {}, std::nullopt});
  radio.nearby({0x02, 0, 0, 0, 0, 7}, std::nullopt);
  radio.nearby({0x03, 0, 0, 0, 0, 8})->properties_error = "gone";
  auto printers = radio.printers();

  const auto found = printers.scan(5s);
  ASSERT_TRUE(found) << found.error().message();
  struct Row {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::int32_t> rssi;
    bool likely;
  };
  const std::vector<Row> expected{
      {"CC:00:00:00:00:03", std::nullopt, -60, true},
      {"AA:00:00:00:00:01", "Printer A", -80, true},
      {"BB:00:00:00:00:02", "Phone", -40, false},
      {"DD:00:00:00:00:04", "Speaker 1", -70, false},
      {"EE:00:00:00:00:05", "Speaker 2", -70, false},
  };
  ASSERT_EQ(found->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*found)[i].id, expected[i].id) << i;
    EXPECT_EQ((*found)[i].name, expected[i].name) << i;
    EXPECT_EQ((*found)[i].rssi, expected[i].rssi) << i;
    EXPECT_EQ((*found)[i].likely_printer, expected[i].likely) << i;
  }
  EXPECT_EQ(radio.pacer->sleeps, Sleeps{5s});
  EXPECT_EQ(radio.take_log(), (Log{"start_scan", "stop_scan"}));

  // Heard devices read as available, in any case of the address; the left-out one is not.
  EXPECT_TRUE(printers.is_available("bb:00:00:00:00:02"));
  EXPECT_TRUE(printers.is_available("CC:00:00:00:00:03"));
  EXPECT_FALSE(printers.is_available("01:00:00:00:00:06"));
}

TEST(BluetoothScan, RadioFailuresCarryTheLibrarysText) {
  struct Case {
    const char* what;
    std::optional<std::string> start_error, stop_error, list_error;
    std::optional<std::string> message;
  } cases[] = {
      {"starting fails", "adapter busy", std::nullopt, std::nullopt,
       "Bluetooth error: adapter busy"},
      {"listing fails", std::nullopt, std::nullopt, "dbus gone", "Bluetooth error: dbus gone"},
      {"stopping fails, which is ignored", std::nullopt, "not scanning", std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    FakeRadio radio;
    radio.nearby(kPrinter);
    radio.adapter->start_error = c.start_error;
    radio.adapter->stop_error = c.stop_error;
    radio.adapter->list_error = c.list_error;
    auto printers = radio.printers();
    const auto found = printers.scan(5s);
    ASSERT_EQ(found.has_value(), !c.message.has_value()) << c.what;
    if (c.message) {
      EXPECT_EQ(found.error().code(), "bluetooth_error") << c.what;
      EXPECT_EQ(found.error().message(), *c.message) << c.what;
    } else {
      EXPECT_EQ(found->size(), 1u) << c.what;
    }
  }
}

// Without an adapter on first use, Bluetooth stays off for the life of the object, even once an
// adapter appears; the central is asked only once.
TEST(BluetoothAdapter, NoneOnFirstUseMeansNoneUntilRestart) {
  for (const bool library_fails : {false, true}) {
    FakeRadio radio;
    radio.central->adapters_list.clear();
    if (library_fails) radio.central->error = "no stack";
    auto printers = radio.printers();
    const auto scanned = printers.scan(5s);
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().code(), "no_bluetooth");

    radio.central->error.reset();
    radio.central->adapters_list.push_back(radio.adapter);
    radio.nearby(kPrinter);
    EXPECT_EQ(printers.scan(5s).error().kind, Kind::no_bluetooth);
    const auto written = printers.write(kPrinterId, {1}, kBound);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::no_bluetooth);
    EXPECT_FALSE(printers.is_available(kPrinterId));
    while (radio.pacer->run_next()) {
    }
    EXPECT_EQ(radio.central->asked, 1) << library_fails;
    EXPECT_TRUE(radio.take_log().empty());
  }
}

struct Job {
  WriteMode mode;
  std::size_t size;
  std::vector<std::size_t> chunks;
  Sleeps sleeps;
};

// 45 bytes go as 20, 20 and 5; without response each chunk is followed by 20 ms, and the job
// by a settle wait of 1.5 s (300 ms with response). An empty job writes nothing but still settles.
TEST(BluetoothWrite, ChunksAndPacing) {
  const Job jobs[] = {
      {WriteMode::with_response, 45, {20, 20, 5}, {300ms}},
      {WriteMode::without_response, 45, {20, 20, 5}, {20ms, 20ms, 20ms, 1500ms}},
      {WriteMode::with_response, 40, {20, 20}, {300ms}},
      {WriteMode::without_response, 0, {}, {1500ms}},
  };
  for (const auto& job : jobs) {
    FakeRadio radio;
    auto printer = radio.nearby(kPrinter);
    const bool response = job.mode == WriteMode::with_response;
    printer->offered = {{kFfe0, kFfe1, response, !response}};
    auto printers = radio.printers();
    const auto bytes = bytes_of(job.size);

    ASSERT_TRUE(printers.write(kPrinterId, bytes, kBound)) << job.size;
    std::vector<std::size_t> sizes;
    escpos::Bytes joined;
    for (const auto& w : printer->writes) {
      sizes.push_back(w.bytes.size());
      joined.insert(joined.end(), w.bytes.begin(), w.bytes.end());
      EXPECT_EQ(w.characteristic, kFfe1);
      EXPECT_EQ(w.with_response, response);
    }
    EXPECT_EQ(sizes, job.chunks) << job.size;
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(radio.pacer->sleeps, job.sleeps) << job.size;
    EXPECT_TRUE(printer->connected);
    EXPECT_TRUE(printers.is_available(kPrinterId));  // the link stays open
    EXPECT_EQ(radio.pacer->spawned.size(), 1u);      // its idle close
  }
}

// The candidates are ordered by characteristic UUID before the choice, whatever order the
// library gives: of two characteristics of a maker's own service the smaller one is written.
TEST(BluetoothWrite, OfTwoMakerCharacteristicsTheSmallerUuidIsWritten) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kMakerService, "6e400003-b5a3-f393-e0a9-e50e24dcca9e"),
                      with_response(kMakerService, "6e400002-b5a3-f393-e0a9-e50e24dcca9e")};
  auto printers = radio.printers();
  ASSERT_TRUE(printers.write(kPrinterId, {1, 2}, kBound));
  ASSERT_EQ(printer->writes.size(), 1u);
  EXPECT_EQ(printer->writes[0].characteristic, "6e400002-b5a3-f393-e0a9-e50e24dcca9e");
}

// The first job scans for the printer and connects; a second one within 120 s, upper or lower
// case, reuses the link with no scan and no connect.
TEST(BluetoothWrite, AnOpenLinkIsReusedWithoutScanOrConnect) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kFfe0, kFfe1)};
  auto printers = radio.printers();

  ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound));
  EXPECT_EQ(radio.take_log(), (Log{"start_scan", "stop_scan", "connect", "discover", "write"}));
  radio.pacer->advance(60s);
  ASSERT_TRUE(printers.write("aa:bb:cc:dd:ee:0f", {2}, kBound));
  EXPECT_EQ(radio.take_log(), (Log{"discover", "write"}));
}

// A peripheral the adapter already knows is connected without a scan.
TEST(BluetoothWrite, AKnownPeripheralNeedsNoScan) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kFfe0, kFfe1)};
  radio.adapter->known.push_back(printer);
  auto printers = radio.printers();
  ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound));
  EXPECT_EQ(radio.take_log(), (Log{"connect", "discover", "write"}));
}

// After 120 s without a job the close task disconnects and drops the link; the next job forgets
// the known peripherals and scans afresh.
TEST(BluetoothLink, AnIdleLinkClosesAndTheNextJobScansAfresh) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kFfe0, kFfe1)};
  auto printers = radio.printers();
  ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound));
  radio.take_log();

  ASSERT_TRUE(radio.pacer->run_next());
  EXPECT_EQ(radio.pacer->sleeps.back(), 120s);
  EXPECT_EQ(radio.take_log(), (Log{"disconnect"}));
  EXPECT_FALSE(printer->connected);

  ASSERT_TRUE(printers.write(kPrinterId, {2}, kBound));
  EXPECT_EQ(radio.take_log(),
            (Log{"forget", "start_scan", "stop_scan", "connect", "discover", "write"}));
}

// A job 60 s into the idle wait refreshes the link: the timer then finds it in use, waits the
// 60 s left of the second job's 120 s and closes it; with no link left it ends.
TEST(BluetoothLink, ALaterJobKeepsTheLinkOpen) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kFfe0, kFfe1)};
  auto printers = radio.printers();
  ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound));
  radio.take_log();
  radio.pacer->sleeps.clear();

  radio.pacer->during_next_sleep = [&] {
    radio.pacer->advance(60s);
    ASSERT_TRUE(printers.write(kPrinterId, {2}, kBound));
    EXPECT_TRUE(radio.pacer->spawned.empty());  // the running timer serves it
    EXPECT_EQ(radio.take_log(), (Log{"discover", "write"}));
  };
  ASSERT_TRUE(radio.pacer->run_next());
  // 120 s for the first job, its settle wait of 300 ms within, then what is left of the second
  // job's 120 s: it ended 60.3 s after the first one.
  EXPECT_EQ(radio.pacer->sleeps, (Sleeps{120s, 300ms, 60300ms}));
  EXPECT_EQ(radio.take_log(), (Log{"disconnect"}));
  EXPECT_FALSE(printer->connected);
  EXPECT_FALSE(radio.pacer->run_next());
}

// However many jobs print, one timer waits for the idle links: 30 jobs on two printers leave one
// background task, which closes each link 120 s after its own last job and then ends. The next
// job starts the timer again.
TEST(BluetoothLink, OneTimerClosesEveryIdleLinkWhateverTheJobs) {
  constexpr std::array<std::uint8_t, 6> kOther{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x10};
  FakeRadio radio;
  auto first = radio.nearby(kPrinter);
  auto second = radio.nearby(kOther);
  first->offered = second->offered = {with_response(kFfe0, kFfe1)};
  auto printers = radio.printers();
  std::chrono::steady_clock::time_point first_used, second_used;
  for (int job = 0; job < 30; ++job) {
    const bool to_second = job % 2 == 1;
    ASSERT_TRUE(printers.write(to_second ? "AA:BB:CC:DD:EE:10" : kPrinterId, {1}, kBound)) << job;
    (to_second ? second_used : first_used) = radio.pacer->now();
    EXPECT_EQ(radio.pacer->spawned.size(), 1u) << job;
    radio.pacer->advance(5s);
  }
  radio.take_log();
  radio.pacer->sleeps.clear();
  const auto timer_start = radio.pacer->now();

  ASSERT_TRUE(radio.pacer->run_next());
  EXPECT_EQ(radio.take_log(), (Log{"disconnect", "disconnect"}));
  EXPECT_FALSE(first->connected);
  EXPECT_FALSE(second->connected);
  // The first printer's last job was 5.3 s before the second's (5 s apart, the 300 ms settle
  // wait of the second job between): the timer wakes for each link's own 120 s.
  EXPECT_EQ(second_used - first_used, 5300ms);
  EXPECT_EQ(radio.pacer->sleeps,
            (Sleeps{std::chrono::duration_cast<Ms>(first_used + 120s - timer_start), 5300ms}));
  EXPECT_TRUE(radio.pacer->spawned.empty());

  ASSERT_TRUE(printers.write(kPrinterId, {2}, kBound));
  EXPECT_EQ(radio.pacer->spawned.size(), 1u);
}

// A link that reports not connected is let go without a disconnect; the same job scans afresh.
TEST(BluetoothLink, ALinkNoLongerConnectedIsDroppedAndRescanned) {
  for (const bool question_fails : {false, true}) {
    FakeRadio radio;
    auto printer = radio.nearby(kPrinter);
    printer->offered = {with_response(kFfe0, kFfe1)};
    auto printers = radio.printers();
    ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound));
    radio.take_log();
    printer->connected = false;
    if (question_fails) printer->connected_error = "unknown";
    ASSERT_TRUE(printers.write(kPrinterId, {2}, kBound)) << question_fails;
    EXPECT_EQ(radio.take_log(),
              (Log{"forget", "start_scan", "stop_scan", "connect", "discover", "write"}))
        << question_fails;
  }
}

// An address in another form matches nothing: both attempts scan their 8 s (looking every
// 250 ms) and the job answers `not_in_range`.
TEST(BluetoothLink, AnAddressWithHyphensIsNeverInRange) {
  FakeRadio radio;
  radio.nearby(kPrinter);
  auto printers = radio.printers();
  const auto start = radio.pacer->now();
  const auto written = printers.write("AA-BB-CC-DD-EE-0F", {1}, kBound);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), "not_in_range");
  EXPECT_EQ(radio.take_log(),
            (Log{"start_scan", "stop_scan", "forget", "start_scan", "stop_scan"}));
  // 33 lookups 250 ms apart reach the 8 s deadline in each attempt, plus the 500 ms pause.
  EXPECT_EQ(radio.pacer->now() - start, 8s + 500ms + 8s);
  EXPECT_TRUE(radio.pacer->spawned.empty());
}

// Only the second attempt's failure is answered; a printer that appears for the second attempt
// is written to. A connect that never completes is given up after 10 s.
TEST(BluetoothLink, TwoAttemptsAnswerTheSecondOnesFailure) {
  struct Case {
    const char* what;
    std::deque<std::string> connect_errors;
    std::optional<std::string> message;
    Log log;
    Sleeps sleeps;
    int hanging = 0;  // connects that never complete, the first ones
  } cases[] = {
      {"the first connect fails",
       {"busy"},
       std::nullopt,
       {"start_scan", "stop_scan", "connect", "forget", "start_scan", "stop_scan", "connect",
        "discover", "write"},
       {500ms, 300ms}},
      {"both connects fail",
       {"busy", "refused"},
       "Bluetooth error: refused",
       {"start_scan", "stop_scan", "connect", "forget", "start_scan", "stop_scan", "connect"},
       {500ms}},
      {"the first connect never completes",
       {},
       std::nullopt,
       {"start_scan", "stop_scan", "connect", "forget", "start_scan", "stop_scan", "connect",
        "discover", "write"},
       {500ms, 300ms},
       1},
      {"no connect completes",
       {},
       "the printer didn't answer in time",
       {"start_scan", "stop_scan", "connect", "forget", "start_scan", "stop_scan", "connect"},
       {500ms},
       2},
      {"one never completes, the other fails",
       {"refused"},
       "Bluetooth error: refused",
       {"start_scan", "stop_scan", "connect", "forget", "start_scan", "stop_scan", "connect"},
       {500ms},
       1},
  };
  for (const auto& c : cases) {
    FakeRadio radio;
    auto printer = radio.nearby(kPrinter);
    printer->offered = {with_response(kFfe0, kFfe1)};
    printer->connect_errors = c.connect_errors;
    printer->hanging_connects = c.hanging;
    auto printers = radio.printers();
    const auto start = radio.pacer->now();
    const auto written = printers.write(kPrinterId, {1}, kBound);
    ASSERT_EQ(written.has_value(), !c.message.has_value()) << c.what;
    if (c.message) {
      EXPECT_EQ(written.error().message(), *c.message) << c.what;
    }
    EXPECT_EQ(radio.take_log(), c.log) << c.what;
    EXPECT_EQ(radio.pacer->sleeps, c.sleeps) << c.what;
    // Every connect may take 10 s; one that never completes takes exactly that.
    EXPECT_EQ(printer->connect_bounds, Sleeps(2, 10s)) << c.what;
    Ms slept{0};
    for (const Ms s : c.sleeps) slept += s;
    EXPECT_EQ(radio.pacer->now() - start, slept + c.hanging * 10s) << c.what;
  }
}

// The transport's bound holds a Bluetooth job as a whole: 2,000 chunks without response would
// take 40 s of pauses, so the job stops once the 30 s have passed (after the 1,500 chunks written
// at 0, 20 ms, …, 29.98 s), answers `timeout`, and leaves nothing behind: the radio is free, no
// disconnect is asked, no link is kept and no idle close waits. The job ran on the caller's
// thread, so nothing of it can touch the link once its owner is gone.
TEST(BluetoothLink, AJobPastItsBoundStopsAndLeavesNothingRunning) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {without_response(kFfe0, kFfe1)};
  auto printers = std::make_unique<Printers>(radio.central, radio.pacer);
  const auto start = radio.pacer->now();

  const auto sent = send(BluetoothTarget{kPrinterId}, bytes_of(40'000), 3s, printers.get());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code(), "timeout");
  EXPECT_EQ(sent.error().message(), "the printer didn't answer in time");
  EXPECT_EQ(radio.pacer->now() - start, 30s);
  EXPECT_EQ(printer->writes.size(), 1500u);
  const Log log = radio.take_log();
  EXPECT_EQ(std::ranges::count(log, "disconnect"), 0);
  EXPECT_TRUE(printer->connected);
  EXPECT_TRUE(radio.pacer->spawned.empty());

  // The radio was let go: the next job finds the peripheral still connected and uses it.
  ASSERT_TRUE(printers->write(kPrinterId, {1}, kBound));
  EXPECT_EQ(radio.take_log(), (Log{"discover", "write"}));
  EXPECT_EQ(printer->writes.size(), 1501u);
  printers.reset();
  EXPECT_EQ(printer->writes.size(), 1501u);
  EXPECT_TRUE(radio.take_log().empty());
}

// Failures after the link is made disconnect it and drop it, so the next job scans afresh.
TEST(BluetoothLink, FailuresAfterConnectingDisconnectAndDrop) {
  struct Case {
    const char* what;
    std::function<void(testing::FakePeripheral&)> script;
    std::string code;
    std::size_t writes;
  } cases[] = {
      {"discovery fails", [](auto& p) { p.discover_error = "gatt"; }, "bluetooth_error", 0},
      {"only standard services",
       [](auto& p) {
         p.offered = {with_response("00001800-0000-1000-8000-00805f9b34fb",
                                    "00002a00-0000-1000-8000-00805f9b34fb")};
       },
       "not_a_printer", 0},
      {"the second chunk fails", [](auto& p) { p.fail_write_at = 1; }, "bluetooth_error", 1},
  };
  for (const auto& c : cases) {
    FakeRadio radio;
    auto printer = radio.nearby(kPrinter);
    printer->offered = {with_response(kFfe0, kFfe1)};
    c.script(*printer);
    printer->disconnect_error = "already gone";  // ignored
    auto printers = radio.printers();
    const auto written = printers.write(kPrinterId, bytes_of(45), kBound);
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error().code(), c.code) << c.what;
    EXPECT_EQ(printer->writes.size(), c.writes) << c.what;
    EXPECT_EQ(radio.take_log().back(), "disconnect") << c.what;
    EXPECT_TRUE(radio.pacer->spawned.empty()) << c.what;
    EXPECT_FALSE(printers.is_available(kPrinterId)) << c.what;  // seen only on success

    printer->discover_error.reset();
    printer->fail_write_at.reset();
    printer->offered = {with_response(kFfe0, kFfe1)};
    ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound)) << c.what;
    EXPECT_EQ(radio.take_log().front(), "forget") << c.what;
  }
}

// A sighting counts for 180 s; an open link counts whatever its age.
TEST(BluetoothAvailability, SightingsAgeOutButOpenLinksDoNot) {
  struct Case {
    Ms age;
    bool available;
  } cases[] = {{170s, true}, {179s, true}, {181s, false}};
  for (const auto& c : cases) {
    FakeRadio radio;
    radio.nearby(kPrinter);
    auto printers = radio.printers();
    ASSERT_TRUE(printers.scan(5s));
    radio.pacer->advance(c.age);
    EXPECT_EQ(printers.is_available("aa:bb:cc:dd:ee:0f"), c.available) << c.age.count();
  }
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kFfe0, kFfe1)};
  auto printers = radio.printers();
  ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound));
  radio.pacer->advance(1h);
  EXPECT_TRUE(printers.is_available(kPrinterId));
}

// The first question starts a refresh; another within 60 s starts none; one later starts the
// next. A refresh scans 4 s and its sightings then count.
TEST(BluetoothAvailability, AtMostOneRefreshAMinute) {
  FakeRadio radio;
  radio.nearby(kPrinter);
  auto printers = radio.printers();

  EXPECT_FALSE(printers.is_available(kPrinterId));
  EXPECT_EQ(radio.pacer->spawned.size(), 1u);
  radio.pacer->advance(30s);
  EXPECT_FALSE(printers.is_available(kPrinterId));
  EXPECT_EQ(radio.pacer->spawned.size(), 1u);

  ASSERT_TRUE(radio.pacer->run_next());
  EXPECT_EQ(radio.pacer->sleeps, Sleeps{4s});
  EXPECT_EQ(radio.take_log(), (Log{"start_scan", "stop_scan"}));
  EXPECT_TRUE(printers.is_available(kPrinterId));
  EXPECT_TRUE(radio.pacer->spawned.empty());

  radio.pacer->advance(61s);
  EXPECT_TRUE(printers.is_available(kPrinterId));
  EXPECT_EQ(radio.pacer->spawned.size(), 1u);
}

// A refresh due while a job holds the radio gives way: it does not scan.
TEST(BluetoothAvailability, ARefreshGivesWayToARunningJob) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kFfe0, kFfe1)};
  auto printers = radio.printers();
  EXPECT_FALSE(printers.is_available("11:22:33:44:55:66"));
  ASSERT_EQ(radio.pacer->spawned.size(), 1u);
  auto refresh = std::move(radio.pacer->spawned.front());
  radio.pacer->spawned.clear();

  radio.pacer->during_next_sleep = [&] {  // the job's first sleep: its settle wait
    radio.take_log();
    std::thread(refresh).join();  // another thread, as the radio lock is not re-entrant
    EXPECT_TRUE(radio.take_log().empty());
  };
  ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound));
  EXPECT_EQ(radio.pacer->sleeps, (Sleeps{300ms}));
}

// Stopping wakes a sleeper at once and returns only once the spawned work has ended; nothing
// spawned afterwards runs.
TEST(SystemPacer, StopWakesSleepersAndJoinsThem) {
  auto pacer = system_pacer();
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    pacer->spawn([&] {
      pacer->sleep(std::chrono::hours(24));
      ++ended;
    });
  }
  pacer->stop();
  EXPECT_EQ(ended.load(), 3);
  std::atomic<bool> ran_late{false};
  pacer->spawn([&] { ran_late = true; });
  pacer->sleep(std::chrono::hours(24));  // returns at once once stopped
  pacer->stop();
  EXPECT_FALSE(ran_late.load());
}

std::size_t threads_of_this_process() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                    std::filesystem::directory_iterator()));
}

// On real threads: the jobs' idle links cost the process one thread, not one per job, and the
// stop ends it at once although its wait has most of 120 s to go.
TEST(SystemPacer, ManyJobsKeepOneIdleTimerThread) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kFfe0, kFfe1)};
  auto printers = std::make_unique<Printers>(radio.central, system_pacer());
  const auto before = threads_of_this_process();
  for (int job = 0; job < 10; ++job) {
    ASSERT_TRUE(printers->write(kPrinterId, {1}, kBound)) << job;
    EXPECT_EQ(threads_of_this_process(), before + 1) << job;
  }
  const auto stop_began = std::chrono::steady_clock::now();
  printers.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_began, 60s);
  EXPECT_EQ(threads_of_this_process(), before);
}

// The Bluetooth printing stops its pacer when it goes, so no idle close outlives it.
TEST(SystemPacer, PrintersStopTheirPacerWhenDestroyed) {
  FakeRadio radio;
  auto printer = radio.nearby(kPrinter);
  printer->offered = {with_response(kFfe0, kFfe1)};
  {
    auto printers = radio.printers();
    ASSERT_TRUE(printers.write(kPrinterId, {1}, kBound));
    EXPECT_EQ(radio.pacer->spawned.size(), 1u);
  }
  EXPECT_TRUE(radio.pacer->stopped);
  EXPECT_TRUE(radio.pacer->spawned.empty());
}

}  // namespace
}  // namespace kelpo::devices::bluetooth
