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

  // Tells the listener that a request came on the connection, and whether a paired device's
  // token came with it: it then keeps its place. Set before the connection starts, when the
  // listener bounds its connections; called from any thread.
  std::function<void(bool device)> on_request;
  void request_seen(bool device) {
    if (!on_request) return;
    const bool first = !sent_request.exchange(true);
    const bool first_device = device && !showed_device.exchange(true);
    if (first || first_device) on_request(device);
  }

 private:
  std::atomic<bool> sent_request{false};
  std::atomic<bool> showed_device{false};
};

}  // namespace kelpo::hub
