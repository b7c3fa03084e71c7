#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/bluetooth/central.hpp"
#include "devices/bluetooth/pacer.hpp"

// A scripted Bluetooth LE central for the printing tests: one adapter, peripherals that are
// nearby (heard once a scan runs) and a pacer whose clock moves only when someone sleeps. Every
// radio call is appended to one shared log, so a test reads the order of operations directly.
// Single-threaded: spawned work waits in a queue until the test runs it.
namespace kelpo::devices::bluetooth::testing {

using Clock = std::chrono::steady_clock;
using Log = std::vector<std::string>;

// Sleeps move the clock; `during_next_sleep` runs inside the next sleep, as if another task got
// the radio meanwhile. A sleep ends `duration` after it began, or at once when the clock already
// went past that (the hook may move it).
class FakePacer final : public Pacer {
 public:
  Clock::time_point now() override { return now_; }
  bool sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    const auto until = now_ + duration;
    if (during_next_sleep) {
      auto hook = std::move(during_next_sleep);
      during_next_sleep = nullptr;
      hook();
    }
    now_ = std::max(now_, until);
    return !stopped;
  }
  void spawn(std::function<void()> work) override {
    if (!stopped) spawned.push_back(std::move(work));
  }
  void stop() override {
    stopped = true;
    spawned.clear();
  }

  void advance(std::chrono::milliseconds by) { now_ += by; }
  // Runs the oldest queued work; false when none waits.
  bool run_next() {
    if (spawned.empty()) return false;
    auto work = std::move(spawned.front());
    spawned.pop_front();
    work();
    return true;
  }

  std::vector<std::chrono::milliseconds> sleeps;
  std::deque<std::function<void()>> spawned;
  std::function<void()> during_next_sleep;
  bool stopped = false;

 private:
  Clock::time_point now_ = Clock::time_point(std::chrono::hours(1000));
};

// A connect that hangs (`hanging_connects` of them, the next ones first) spends its whole bound
// on the pacer's clock and answers that it did not finish.
class FakePeripheral final : public BlePeripheral {
 public:
  FakePeripheral(std::array<std::uint8_t, 6> address, std::shared_ptr<Log> log,
                 std::shared_ptr<FakePacer> pacer)
      : address_(address), log_(std::move(log)), pacer_(std::move(pacer)) {}

  std::array<std::uint8_t, 6> address() const override { return address_; }
  BleResult<std::optional<Advertisement>> properties() override {
    if (properties_error) return std::unexpected(*properties_error);
    return advertisement;
  }
  BleResult<bool> is_connected() override {
    if (connected_error) return std::unexpected(*connected_error);
    return connected;
  }
  BleResult<bool> connect(std::chrono::milliseconds within) override {
    note("connect");
    connect_bounds.push_back(within);
    if (hanging_connects > 0) {
      --hanging_connects;
      pacer_->advance(within);
      return false;
    }
    if (!connect_errors.empty()) {
      auto text = connect_errors.front();
      connect_errors.pop_front();
      return std::unexpected(text);
    }
    connected = true;
    return true;
  }
  BleResult<void> disconnect() override {
    note("disconnect");
    connected = false;
    if (disconnect_error) return std::unexpected(*disconnect_error);
    return {};
  }
  BleResult<void> discover() override {
    note("discover");
    if (discover_error) return std::unexpected(*discover_error);
    return {};
  }
  std::vector<Characteristic> characteristics() override { return offered; }
  BleResult<void> write(const Characteristic& target, std::span<const std::uint8_t> chunk,
                        bool with_response) override {
    note("write");
    if (fail_write_at && writes.size() == *fail_write_at) return std::unexpected("write refused");
    writes.push_back({target.characteristic, {chunk.begin(), chunk.end()}, with_response});
    return {};
  }

  struct Write {
    std::string characteristic;
    std::vector<std::uint8_t> bytes;
    bool with_response;
  };

  std::optional<Advertisement> advertisement = Advertisement{"Printer", {}, -50};
  std::vector<Characteristic> offered;
  bool connected = false;
  std::deque<std::string> connect_errors;
  int hanging_connects = 0;
  std::vector<std::chrono::milliseconds> connect_bounds;  // what each connect was given
  std::optional<std::string> properties_error, connected_error, disconnect_error, discover_error;
  std::optional<std::size_t> fail_write_at;  // the index of the write that fails
  std::vector<Write> writes;

 private:
  void note(const char* what) { log_->push_back(what); }

  std::array<std::uint8_t, 6> address_;
  std::shared_ptr<Log> log_;
  std::shared_ptr<FakePacer> pacer_;
};

// `nearby` peripherals become known once a scan starts; `known` are those the adapter lists
// (forgetting empties it).
class FakeAdapter final : public BleAdapter {
 public:
  explicit FakeAdapter(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  BleResult<void> start_scan() override {
    log_->push_back("start_scan");
    if (start_error) return std::unexpected(*start_error);
    // Advertising devices are heard as soon as the scan runs, and stay known after it stops.
    for (const auto& p : nearby) {
      if (std::ranges::find(known, p) == known.end()) known.push_back(p);
    }
    return {};
  }
  BleResult<void> stop_scan() override {
    log_->push_back("stop_scan");
    if (stop_error) return std::unexpected(*stop_error);
    return {};
  }
  BleResult<std::vector<std::shared_ptr<BlePeripheral>>> peripherals() override {
    if (list_error) return std::unexpected(*list_error);
    return std::vector<std::shared_ptr<BlePeripheral>>(known.begin(), known.end());
  }
  BleResult<void> forget_peripherals() override {
    log_->push_back("forget");
    known.clear();
    return {};
  }

  std::vector<std::shared_ptr<FakePeripheral>> nearby, known;
  std::optional<std::string> start_error, stop_error, list_error;

 private:
  std::shared_ptr<Log> log_;
};

class FakeCentral final : public BleCentral {
 public:
  BleResult<std::vector<std::shared_ptr<BleAdapter>>> adapters() override {
    ++asked;
    if (error) return std::unexpected(*error);
    return adapters_list;
  }
  std::vector<std::shared_ptr<BleAdapter>> adapters_list;
  std::optional<std::string> error;
  int asked = 0;
};

// One adapter, a pacer and the shared log, with helpers to place peripherals.
struct FakeRadio {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<FakeCentral> central = std::make_shared<FakeCentral>();
  std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>(log);
  std::shared_ptr<FakePacer> pacer = std::make_shared<FakePacer>();

  FakeRadio() { central->adapters_list.push_back(adapter); }

  std::shared_ptr<FakePeripheral> nearby(std::array<std::uint8_t, 6> address,
                                         std::optional<Advertisement> advertisement = Advertisement{
                                             "Printer", {}, -50}) {
    auto p = std::make_shared<FakePeripheral>(address, log, pacer);
    p->advertisement = std::move(advertisement);
    adapter->nearby.push_back(p);
    return p;
  }
  Printers printers() { return Printers(central, pacer); }
  // The calls since the last look, and forgets them.
  Log take_log() { return std::exchange(*log, {}); }
};

}  // namespace kelpo::devices::bluetooth::testing
