#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <optional>
#include <string>

// What wakes a live session: the next message its reader hands over, the ping timer, or both at
// once. Waiting on the two together must never drop one of them: a message the reader has handed
// over is gone from the socket, so losing it would lose a pushed pre-order or a protocol step.
// Single-threaded: the channel, the timer and the waiting coroutine share one executor.
namespace kelpo::online {

// What the reader hands the session: a text or other message, or that the connection ended and
// why.
struct Incoming {
  bool text = false;
  std::string body;
  boost::system::error_code error;
};

using Inbound = boost::asio::experimental::channel<void(boost::system::error_code, Incoming)>;

struct Wake {
  bool ticked = false;                      // the timer came due
  std::optional<Incoming> incoming;         // a message the reader handed over
  boost::system::error_code inbound_error;  // the channel itself failed (closed)
};

// Waits until the timer comes due or a message arrives. When both complete together, both are
// reported; the one that lost the race is cancelled only when it had not completed yet.
boost::asio::awaitable<Wake> next_wake(Inbound& inbound, boost::asio::steady_timer& ticker);

}  // namespace kelpo::online
