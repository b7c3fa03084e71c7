#include "devices/bluetooth/printers.hpp"

#include <algorithm>
#include <ranges>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "devices/bluetooth/printer_rules.hpp"
#include "devices/job_deadline.hpp"

namespace kelpo::devices::bluetooth {
namespace {

using namespace std::chrono_literals;
using Kind = TransportError::Kind;

TransportError ble_error(std::string text) { return {Kind::bluetooth, std::move(text)}; }
TransportError timed_out() { return {Kind::timeout, {}}; }

constexpr auto kConnectBound = 10s;
// A link no job used for this long is let go.
constexpr auto kIdleLink = 120s;

}  // namespace

Printers::Printers(std::shared_ptr<BleCentral> central, std::shared_ptr<Pacer> pacer)
    : central_(std::move(central)), pacer_(std::move(pacer)) {}

Printers::~Printers() { pacer_->stop(); }

std::expected<std::shared_ptr<BleAdapter>, TransportError> Printers::adapter() {
  // Found once per process: without an adapter on first use, Bluetooth stays off until restart.
  std::call_once(adapter_once_, [&] {
    auto adapters = central_->adapters();
    if (adapters && !adapters->empty()) adapter_ = adapters->front();
  });
  if (!adapter_) return std::unexpected(TransportError{Kind::no_bluetooth, {}});
  return adapter_;
}

void Printers::remember_seen(const std::string& address) {
  std::lock_guard guard(seen_lock_);
  seen_[core::text::ascii_lower(address)] = pacer_->now();
}

void Printers::link_put(const std::string& address, Peripheral peripheral) {
  {
    std::lock_guard guard(links_lock_);
    links_[core::text::ascii_lower(address)] = Link{std::move(peripheral), pacer_->now()};
    if (idle_timer_running_) return;
    idle_timer_running_ = true;
  }
  pacer_->spawn([this] { close_idle_links(); });
}

void Printers::link_drop(const std::string& address) {
  {
    std::lock_guard guard(links_lock_);
    links_.erase(core::text::ascii_lower(address));
  }
  rescan_needed_.store(true);
}

std::vector<core::BluetoothDevice> Printers::listen(BleAdapter& adapter,
                                                    std::chrono::milliseconds time,
                                                    std::string* failure) {
  std::vector<core::BluetoothDevice> found;
  if (auto started = adapter.start_scan(); !started) {
    *failure = started.error();
    return found;
  }
  pacer_->sleep(time);
  (void)adapter.stop_scan();
  auto peripherals = adapter.peripherals();
  if (!peripherals) {
    *failure = peripherals.error();
    return found;
  }
  for (const auto& p : *peripherals) {
    auto props = p->properties();
    if (!props || !*props || !(*props)->rssi) continue;
    const auto& ad = **props;
    core::BluetoothDevice device{address_text(p->address()), ad.name, ad.rssi,
                                 likely_printer(ad.name, ad.services)};
    remember_seen(device.id);
    found.push_back(std::move(device));
  }
  {
    std::lock_guard guard(seen_lock_);
    last_scan_ = pacer_->now();
  }
  std::ranges::stable_sort(found,
                           [](const core::BluetoothDevice& a, const core::BluetoothDevice& b) {
                             if (a.likely_printer != b.likely_printer) return a.likely_printer;
                             if (a.rssi.has_value() != b.rssi.has_value())
                               return a.rssi.has_value();
                             return a.rssi.value_or(0) > b.rssi.value_or(0);
                           });
  return found;
}

std::expected<std::vector<core::BluetoothDevice>, TransportError> Printers::scan(
    std::chrono::milliseconds scan_time) {
  auto adapter_handle = adapter();
  if (!adapter_handle) return std::unexpected(adapter_handle.error());
  std::lock_guard radio(radio_);
  std::string failure;
  auto found = listen(**adapter_handle, scan_time, &failure);
  if (!failure.empty()) return std::unexpected(ble_error(failure));
  return found;
}

bool Printers::pause(std::chrono::milliseconds duration, Time deadline) {
  const auto now = pacer_->now();
  if (now >= deadline) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  pacer_->sleep(std::min(duration, left));
  return pacer_->now() < deadline;
}

std::expected<Printers::Peripheral, TransportError> Printers::find(BleAdapter& adapter,
                                                                   const std::string& address,
                                                                   bool fresh, Time deadline) {
  auto matches = [&](const Peripheral& p) {
    return core::text::ascii_iequal(address_text(p->address()), address);
  };
  if (!fresh) {
    auto known = adapter.peripherals();
    if (!known) return std::unexpected(ble_error(known.error()));
    const auto hit = std::ranges::find_if(*known, matches);
    if (hit != known->end()) return *hit;
  } else {
    (void)adapter.forget_peripherals();
  }
  if (auto started = adapter.start_scan(); !started) {
    if (pacer_->now() >= deadline) return std::unexpected(timed_out());
    return std::unexpected(ble_error(started.error()));
  }
  // An abandoned job leaves no scan running behind it (past the job's bound the central sends
  // the stop without waiting for its answer).
  auto stop = [&] { (void)adapter.stop_scan(); };
  const auto scan_end = pacer_->now() + 8s;
  for (;;) {
    auto known = adapter.peripherals();
    if (!known) {
      stop();
      return std::unexpected(ble_error(known.error()));
    }
    const auto hit = std::ranges::find_if(*known, matches);
    if (hit != known->end()) {
      stop();
      return *hit;
    }
    if (pacer_->now() >= scan_end) {
      stop();
      return std::unexpected(TransportError{Kind::not_in_range, {}});
    }
    if (!pause(250ms, deadline)) {
      stop();
      return std::unexpected(timed_out());
    }
  }
}

std::expected<Printers::Peripheral, TransportError> Printers::acquire(BleAdapter& adapter,
                                                                      const std::string& address,
                                                                      Time deadline) {
  Peripheral linked;
  {
    std::lock_guard guard(links_lock_);
    const auto hit = links_.find(core::text::ascii_lower(address));
    if (hit != links_.end()) linked = hit->second.peripheral;
  }
  if (linked) {
    auto connected = linked->is_connected();
    if (connected && *connected) return linked;
    link_drop(address);
  }
  bool fresh = rescan_needed_.exchange(false);
  TransportError last{Kind::not_in_range, {}};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      fresh = true;
      if (!pause(500ms, deadline)) return std::unexpected(timed_out());
    }
    auto found = find(adapter, address, fresh, deadline);
    if (!found) {
      if (found.error().kind == Kind::timeout) return std::unexpected(found.error());
      last = found.error();
      continue;
    }
    auto connected = (*found)->is_connected();
    if (connected && *connected) return *found;
    const auto now = pacer_->now();
    if (now >= deadline) return std::unexpected(timed_out());
    // One connect waits at most 10 s, and never past the job's own bound.
    const auto within = std::min<std::chrono::milliseconds>(
        kConnectBound, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    auto made = (*found)->connect(within);
    if (made && *made) return *found;
    if (pacer_->now() >= deadline) return std::unexpected(timed_out());
    last = made ? timed_out() : ble_error(made.error());
  }
  return std::unexpected(last);
}

std::expected<void, TransportError> Printers::write(std::string_view address_view,
                                                    const escpos::Bytes& bytes,
                                                    std::chrono::milliseconds bound) {
  const std::string address(address_view);
  const Time deadline = pacer_->now() + bound;
  // The central's calls on this job's behalf end by the job's bound.
  const JobDeadline job(std::chrono::steady_clock::now() + bound);
  auto adapter_handle = adapter();
  if (!adapter_handle) return std::unexpected(adapter_handle.error());
  // The wait for the radio counts against the job's bound.
  std::unique_lock radio(radio_, std::defer_lock);
  const auto now = pacer_->now();
  if (now >= deadline ||
      !radio.try_lock_for(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now))) {
    return std::unexpected(timed_out());
  }
  auto peripheral = acquire(**adapter_handle, address, deadline);
  if (!peripheral) return std::unexpected(peripheral.error());
  // Past the bound the job stops where it stands, as the caller already answered `timeout`: no
  // disconnect, the links as they were, no idle close.
  auto abandoned = [&] { return pacer_->now() >= deadline; };
  auto fail = [&](TransportError error) -> std::expected<void, TransportError> {
    (void)(*peripheral)->disconnect();
    link_drop(address);
    return std::unexpected(std::move(error));
  };
  // A call that failed because the bound ran out during it is the abandoned job's `timeout`.
  auto failed_call = [&](const std::string& text) -> std::expected<void, TransportError> {
    if (abandoned()) return std::unexpected(timed_out());
    return fail(ble_error(text));
  };
  if (abandoned()) return std::unexpected(timed_out());
  if (auto discovered = (*peripheral)->discover(); !discovered) {
    return failed_call(discovered.error());
  }
  auto candidates = (*peripheral)->characteristics();
  std::ranges::stable_sort(candidates, [](const Characteristic& a, const Characteristic& b) {
    const auto ka = core::text::ascii_lower(a.characteristic);
    const auto kb = core::text::ascii_lower(b.characteristic);
    if (ka != kb) return ka < kb;  // canonical hex of equal length orders as the number does
    return core::text::ascii_lower(a.service) < core::text::ascii_lower(b.service);
  });
  const auto choice = pick_write_characteristic(candidates);
  if (!choice) return fail({Kind::not_a_printer, {}});
  const bool with_response = choice->mode == WriteMode::with_response;
  for (std::size_t at = 0; at < bytes.size(); at += 20) {
    if (abandoned()) return std::unexpected(timed_out());
    const std::size_t size = std::min<std::size_t>(20, bytes.size() - at);
    auto written =
        (*peripheral)
            ->write(candidates[choice->index], std::span(bytes).subspan(at, size), with_response);
    if (!written) return failed_call(written.error());
    if (!with_response) (void)pause(20ms, deadline);
  }
  if (!pause(with_response ? 300ms : 1500ms, deadline)) return std::unexpected(timed_out());
  remember_seen(address);
  link_put(address, *peripheral);
  return {};
}

void Printers::close_idle_links() {
  for (;;) {
    Time due;
    {
      std::lock_guard guard(links_lock_);
      if (links_.empty()) {
        idle_timer_running_ = false;
        return;
      }
      due =
          std::ranges::min(links_ | std::views::values, {}, &Link::last_used).last_used + kIdleLink;
    }
    const auto now = pacer_->now();
    // Cut short, the sleep means the hub is going, and the timer with it.
    if (due > now && !pacer_->sleep(std::chrono::ceil<std::chrono::milliseconds>(due - now))) {
      return;
    }
    std::lock_guard radio(radio_);
    std::vector<std::pair<std::string, Peripheral>> idle;
    {
      std::lock_guard guard(links_lock_);
      for (const auto& [address, link] : links_) {
        if (pacer_->now() - link.last_used >= kIdleLink)
          idle.emplace_back(address, link.peripheral);
      }
    }
    for (const auto& [address, peripheral] : idle) {
      (void)peripheral->disconnect();
      link_drop(address);
    }
  }
}

bool Printers::is_available(std::string_view address_view) {
  const std::string key = core::text::ascii_lower(address_view);
  {
    std::lock_guard guard(links_lock_);
    if (links_.contains(key)) return true;
  }
  bool available = false;
  bool refresh = false;
  {
    std::lock_guard guard(seen_lock_);
    const auto now = pacer_->now();
    const auto hit = seen_.find(key);
    available = hit != seen_.end() && now - hit->second < 180s;
    if (!last_scan_ || now - *last_scan_ > 60s) {
      last_scan_ = now;
      refresh = true;
    }
  }
  if (refresh) {
    pacer_->spawn([this] {
      auto adapter_handle = adapter();
      if (!adapter_handle) return;
      std::unique_lock radio(radio_, std::try_to_lock);
      if (!radio.owns_lock()) return;
      std::string failure;
      (void)listen(**adapter_handle, 4s, &failure);
    });
  }
  return available;
}

}  // namespace kelpo::devices::bluetooth
