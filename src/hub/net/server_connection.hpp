#pragma once

// Internal to the server files: one open connection as its listener tracks it.

#include <atomic>
#include <functional>

namespace kelpo::hub {

// Lets a graceful stop reach a connection: idle ones are told to stop, busy HTTP/1.1 ones finish
// their request first.
struct Connection {
  std::atomic<bool> idle{true};
  // Posts the stop to the connection's strand; there it runs `on_stop` when one is set, and
  // otherwise cancels the socket's operations.
  std::function<void()> cancel;
  // A protocol's own way of stopping (HTTP/2 announces it and lets open streams finish). Set and
  // read only on the connection's strand.
  std::function<void()> on_stop;
};

}  // namespace kelpo::hub
