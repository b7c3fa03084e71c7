#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

// One connection to the D-Bus system bus through sd-bus, driven by a thread of its own.
namespace kelpo::devices::bluez {

struct CallError {
  enum class Kind {
    timeout,  // no answer within the caller's time; the call was cancelled
    failed,   // the peer (or the bus) answered with an error
    closed,   // the connection is gone
  };
  Kind kind = Kind::failed;
  std::string name;     // the D-Bus error name, as org.freedesktop.DBus.Error.ServiceUnknown
  std::string message;  // its text

  // The error's own text, else its name.
  std::string text() const;
};
using CallResult = std::expected<void, CallError>;

struct MethodCall {
  std::string path;
  std::string interface;
  std::string member;
  // Appends the arguments on the bus thread; a negative errno fails the call. None: no arguments.
  std::function<int(sd_bus_message*)> arguments;
};

// A match rule and what to do with each signal it matches, on the bus thread.
struct SignalMatch {
  std::string rule;
  std::function<void(sd_bus_message*)> handle;
};

// What the owner of a Bus hears of its connection, on the bus thread.
struct ConnectionEvents {
  std::function<void()> connected;  // each (re)connection, its matches already subscribed
  std::function<void()> lost;       // the connection dropped (the bus daemon restarted, say)
};

struct PendingCall;  // one call in flight (bus.cpp)

// sd-bus connections are not thread-safe, so only the bus thread touches this one: callers hand
// it work and wait for the answer on their own thread, each within its own time. When the
// connection drops, calls in flight fail as `closed` and the bus thread connects again, once a
// second, until it can: calls made meanwhile fail as `closed`. Thread-safe.
class Bus {
 public:
  // Connects to the system bus (`DBUS_SYSTEM_BUS_ADDRESS` names another, as for every D-Bus
  // client), subscribes `matches` and starts the bus thread. Calls go to `destination`. Fails
  // with the reason when no connection can be made.
  static std::expected<std::unique_ptr<Bus>, std::string> open_system(
      std::string destination, std::vector<SignalMatch> matches, ConnectionEvents events = {});
  // Stops the bus thread: calls still waiting fail as `closed`.
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Calls a method of the destination and waits at most `within` for its answer; past that the
  // call is cancelled and its answer, should one still come, dropped. A zero `within` only sends
  // the call. `on_reply` reads a successful answer on the bus thread; it may run after the caller
  // gave up waiting, so it may only touch what outlives the call.
  CallResult call(MethodCall call, std::chrono::milliseconds within,
                  std::function<void(sd_bus_message*)> on_reply = {});
  // Sends a call without waiting for it, from any thread (the bus thread too): `on_reply` reads
  // a successful answer within `within`; any failure is dropped.
  void send(MethodCall call, std::chrono::milliseconds within,
            std::function<void(sd_bus_message*)> on_reply);

 private:
  using Pending = PendingCall;
  Bus(sd_bus* bus, std::string destination, std::vector<SignalMatch> matches,
      ConnectionEvents events);

  void run();
  void subscribe();
  // The connection dropped: fails what is in flight and lets it go.
  void drop_connection();
  // Connects again; false while the bus cannot be reached.
  bool reconnect();
  // Runs `work` on the bus thread; false once the thread has stopped.
  bool post(std::function<void()> work);
  void start_call(const std::shared_ptr<Pending>& pending, const MethodCall& call,
                  std::chrono::milliseconds within);
  void cancel(const std::shared_ptr<Pending>& pending);
  void wake();

  sd_bus* bus_;  // bus thread only, once running
  const std::string destination_;
  std::vector<SignalMatch> matches_;
  ConnectionEvents events_;
  std::vector<sd_bus_slot*> match_slots_;            // bus thread only
  std::vector<std::shared_ptr<Pending>> in_flight_;  // bus thread only
  int wake_fd_ = -1;
  std::mutex lock_;
  std::vector<std::function<void()>> posted_;  // under lock_
  bool stopping_ = false;                      // under lock_
  std::thread thread_;
};

}  // namespace kelpo::devices::bluez
