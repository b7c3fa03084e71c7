#pragma once

// Internal to the server files: one open connection as its listener tracks it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kelpo::hub {

// Lets a graceful stop reach a connection: idle ones are told to stop, busy HTTP/1.1 ones finish
// their request first.
struct Connection {
  std::atomic<bool> idle{true};
  // Posts the stop to the connection's strand; there it runs `on_stop` when one is set, and
  // otherwise cancels the socket's operations.
  std::function<void()> cancel;
  // Posts a close of the socket to the connection's strand, whatever the connection is doing:
  // it is given up so that another may take its place.
  std::function<void()> drop;
  // A protocol's own way of stopping (HTTP/2 announces it and lets open streams finish). Set and
  // read only on the connection's strand.
  std::function<void()> on_stop;

  // On the network listener: the peer's address, whether the connection still counts against
  // the listener's budget, its entry there, and whether it was given up for a newcomer. Guarded
  // by the listener's lock once the connection is tracked.
  std::string peer;
  bool counted = false;
  bool evicted = false;
  std::uint64_t budget_id = 0;

  // Tells the listener that a request (or a realtime hello) on the connection proved `device`'s
  // token: its address is trusted, and the connection keeps its place within the device's share.
  // Asked again with each such request until the place is kept. Requests without a token tell
  // nothing: the connection stays one that a newcomer may take the place of. Set before the
  // connection starts, when the listener bounds its connections; called from any thread.
  std::function<bool(const std::string& device)> on_device;
  void device_seen(const std::string& device) {
    if (!on_device || kept.load()) return;
    if (on_device(device)) kept = true;
  }

  // The device whose token it proved was revoked: the connection ends after the answer it is
  // writing, at once when idle. A realtime session ends itself once it has told its device.
  std::atomic<bool> closing{false};
  std::atomic<bool> websocket{false};
  void close_soon() {
    closing = true;
    if (!websocket && idle && cancel) cancel();
  }

 private:
  std::atomic<bool> kept{false};
};

}  // namespace kelpo::hub
