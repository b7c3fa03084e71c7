#include "devices/bluez/bus.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/thread_name.hpp"

namespace kelpo::devices::bluez {

// The caller waits on `done`; the bus thread owns `slot`.
struct PendingCall {
  std::mutex lock;
  std::condition_variable done;
  std::optional<CallResult> result;  // under lock
  std::function<void(sd_bus_message*)> on_reply;
  sd_bus_slot* slot = nullptr;  // bus thread only
  bool finished = false;        // bus thread only

  void finish(CallResult outcome) {
    {
      std::lock_guard guard(lock);
      if (result) return;
      result = std::move(outcome);
    }
    done.notify_all();
  }
};

namespace {

CallError errno_error(int negative) {
  return CallError{CallError::Kind::failed, {}, std::strerror(-negative)};
}
CallError closed_error() {
  return CallError{CallError::Kind::closed, {}, "the connection to the system bus is closed"};
}

std::uint64_t monotonic_usec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

int on_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<PendingCall*>(userdata);
  pending->finished = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    const bool timed_out = sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY) ||
                           sd_bus_error_has_name(error, SD_BUS_ERROR_TIMEOUT);
    pending->finish(std::unexpected(
        CallError{timed_out ? CallError::Kind::timeout : CallError::Kind::failed,
                  error->name ? error->name : "", error->message ? error->message : ""}));
    return 1;
  }
  if (pending->on_reply) pending->on_reply(reply);
  pending->finish({});
  return 1;
}

int on_signal(sd_bus_message* message, void* userdata, sd_bus_error*) {
  static_cast<SignalMatch*>(userdata)->handle(message);
  return 0;
}

}  // namespace

std::string CallError::text() const { return message.empty() ? name : message; }

std::expected<std::unique_ptr<Bus>, std::string> Bus::open_system(std::string destination,
                                                                  std::vector<SignalMatch> matches,
                                                                  ConnectionEvents events) {
  sd_bus* bus = nullptr;
  // Connects and queues the greeting without waiting for the daemon: the first call's own
  // time bounds a daemon that accepts but never answers.
  if (const int opened = sd_bus_open_system(&bus); opened < 0) {
    return std::unexpected(std::string(std::strerror(-opened)));
  }
  return std::unique_ptr<Bus>(
      new Bus(bus, std::move(destination), std::move(matches), std::move(events)));
}

Bus::Bus(sd_bus* bus, std::string destination, std::vector<SignalMatch> matches,
         ConnectionEvents events)
    : bus_(bus),
      destination_(std::move(destination)),
      matches_(std::move(matches)),
      events_(std::move(events)) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] {
    core::name_this_thread("kelpo-bluez");
    run();
  });
}

Bus::~Bus() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void Bus::wake() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

bool Bus::post(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    if (stopping_) return false;
    posted_.push_back(std::move(work));
  }
  wake();
  return true;
}

void Bus::subscribe() {
  // The matches go to the daemon ahead of any call, so no signal after a call's answer is lost.
  for (auto& match : matches_) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match_async(bus_, &slot, match.rule.c_str(), &on_signal, nullptr, &match) >= 0) {
      match_slots_.push_back(slot);
    }
  }
}

void Bus::drop_connection() {
  for (auto& pending : in_flight_) {
    pending->slot = sd_bus_slot_unref(pending->slot);
    pending->finish(std::unexpected(closed_error()));
  }
  in_flight_.clear();
  for (auto* slot : match_slots_) sd_bus_slot_unref(slot);
  match_slots_.clear();
  bus_ = sd_bus_close_unref(bus_);
}

bool Bus::reconnect() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return false;
  bus_ = bus;
  subscribe();
  if (events_.connected) events_.connected();
  return true;
}

void Bus::run() {
  using Clock = std::chrono::steady_clock;
  // A bus daemon that restarts takes a moment to listen again; each try is cheap.
  constexpr auto kRetry = std::chrono::seconds(1);
  subscribe();
  bool open = true;
  Clock::time_point next_try{};
  for (;;) {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard guard(lock_);
      if (stopping_) break;
      work.swap(posted_);
    }
    if (!open && Clock::now() >= next_try) {
      open = reconnect();
      if (!open) next_try = Clock::now() + kRetry;
    }
    for (auto& w : work) w();
    if (open) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      // Closing answers every call still waiting (sd-bus gives each an error reply).
      if (sd_bus_is_open(bus_) <= 0) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        open = false;
        next_try = Clock::now();
        drop_connection();
        if (events_.lost) events_.lost();
      }
    }
    std::erase_if(in_flight_, [&](const std::shared_ptr<Pending>& pending) {
      if (!pending->finished && open) return false;
      pending->slot = sd_bus_slot_unref(pending->slot);
      pending->finish(std::unexpected(closed_error()));  // a no-op once answered
      return true;
    });

    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
    int timeout_ms = -1;
    if (open) {
      fds[1] = {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0};
      std::uint64_t until = 0;
      if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
        const std::uint64_t now = monotonic_usec();
        timeout_ms = until <= now ? 0 : static_cast<int>((until - now + 999) / 1000);
      }
    } else {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_try - Clock::now());
      timeout_ms = static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
    }
    if (wake_fd_ < 0 && timeout_ms < 0) timeout_ms = 50;  // no wake-ups: look now and then
    (void)poll(fds, open ? 2 : 1, timeout_ms);
    if (wake_fd_ >= 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t count = 0;
      (void)!read(wake_fd_, &count, sizeof count);
    }
  }

  // Stopping: whatever is still waiting fails now rather than at its caller's deadline.
  drop_connection();
  std::vector<std::function<void()>> work;
  {
    std::lock_guard guard(lock_);
    work.swap(posted_);
  }
  for (auto& w : work) w();  // each finds the bus gone and fails as closed
}

void Bus::start_call(const std::shared_ptr<Pending>& pending, const MethodCall& call,
                     std::chrono::milliseconds within) {
  if (!bus_ || sd_bus_is_open(bus_) <= 0) return pending->finish(std::unexpected(closed_error()));
  sd_bus_message* message = nullptr;
  int made = sd_bus_message_new_method_call(bus_, &message, destination_.c_str(), call.path.c_str(),
                                            call.interface.c_str(), call.member.c_str());
  if (made >= 0 && call.arguments) made = call.arguments(message);
  if (made >= 0 && within.count() <= 0) {
    made = sd_bus_message_set_expect_reply(message, 0);
    if (made >= 0) made = sd_bus_send(bus_, message, nullptr);
    sd_bus_message_unref(message);
    if (made < 0) return pending->finish(std::unexpected(errno_error(made)));
    return pending->finish({});
  }
  if (made >= 0) {
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(within).count();
    made = sd_bus_call_async(bus_, &pending->slot, message, &on_reply, pending.get(),
                             static_cast<std::uint64_t>(usec));
  }
  sd_bus_message_unref(message);
  if (made < 0) return pending->finish(std::unexpected(errno_error(made)));
  in_flight_.push_back(pending);
}

void Bus::cancel(const std::shared_ptr<Pending>& pending) {
  post([this, pending] {
    const auto hit = std::ranges::find(in_flight_, pending);
    if (hit == in_flight_.end()) return;
    // Dropping the slot cancels the call: sd-bus forgets it and drops its answer.
    pending->slot = sd_bus_slot_unref(pending->slot);
    in_flight_.erase(hit);
  });
}

void Bus::send(MethodCall call, std::chrono::milliseconds within,
               std::function<void(sd_bus_message*)> on_reply) {
  auto pending = std::make_shared<Pending>();
  pending->on_reply = std::move(on_reply);
  post([this, pending, call = std::move(call), within] { start_call(pending, call, within); });
}

CallResult Bus::call(MethodCall call, std::chrono::milliseconds within,
                     std::function<void(sd_bus_message*)> on_reply) {
  auto pending = std::make_shared<Pending>();
  pending->on_reply = std::move(on_reply);
  const auto deadline = std::chrono::steady_clock::now() + within;
  if (!post(
          [this, pending, call = std::move(call), within] { start_call(pending, call, within); })) {
    return std::unexpected(closed_error());
  }
  if (within.count() <= 0) return {};
  std::unique_lock guard(pending->lock);
  if (!pending->done.wait_until(guard, deadline, [&] { return pending->result.has_value(); })) {
    guard.unlock();
    cancel(pending);
    return std::unexpected(CallError{CallError::Kind::timeout, {}, "no answer in time"});
  }
  return *pending->result;
}

}  // namespace kelpo::devices::bluez
