#pragma once

// The order flow at a fixed arrival rate, as registers feel it at a given load rather than as
// fast as the hub can go: every 1/rate seconds one step is due, in turn a create, a send and a
// cash payment (the send and the payment of the oldest order waiting for that step), whatever
// the hub is doing with the steps before it. A step's time runs from when it was due, not from
// when a client got to send it, so a hub that falls behind shows it in the figures instead of
// slowing the load down. A stock of orders created and sent before the clock starts, as many as
// 50 ms of steps, lets a send or a payment start the moment it is due instead of waiting for the
// very order created one step before it. Optionally an X report of the open shift every 2 s
// from another client, timed too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/order_flow.hpp"

namespace kelpo::bench {

struct OpenLoopFigures {
  double rate = 0;                        // steps per second asked for
  double achieved = 0;                    // steps answered per second
  std::vector<double> create, send, pay;  // ms from due to answered, each step
  std::vector<double> reports;            // ms of each X report
  long failures = 0;
  long late = 0;  // steps that waited for their order's previous step: the stock ran out
  std::chrono::steady_clock::time_point started;  // when the first step was due
  // When each step that took over `kSlowMs` was due, for setting the hub's stalls beside what
  // ran at the same moment.
  std::vector<std::chrono::steady_clock::time_point> slow_due;
  static constexpr double kSlowMs = 100;
};

// Runs `seconds` of steps at `rate` per second against the hub at `port` (local `token`), the
// orders taken by the till's staff session on `clients` connections. `report_shift` non-empty
// adds the X report of that shift every 2 s. `on_start`, when given, is called with the moment
// the first step is due, once the stock is made: what is to run beside the steps starts then.
OpenLoopFigures run_open_loop(
    std::uint16_t port, const std::string& token, const Till& till, double rate, int seconds,
    int clients, const std::string& report_shift,
    const std::function<void(std::chrono::steady_clock::time_point)>& on_start = {});

}  // namespace kelpo::bench
