#pragma once

// The service's host looked up within a deadline, for the HTTP calls and the live channel alike.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace kelpo::online {

struct ResolveFailure {
  bool timed_out = false;  // the deadline came first
  std::string message;     // the resolver's own, when it answered with an error
};

// The addresses of `host`, looked up on the calling coroutine's executor. The resolver has no
// deadline of its own, and a lookup that never answers would hold its caller (and, for the live
// channel, every later reconnection) for good: the lookup races `deadline`, and the one that
// loses is cancelled.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::resolver::results_type, ResolveFailure>>
resolve_within(const std::string& host, std::uint16_t port,
               std::chrono::steady_clock::time_point deadline);

}  // namespace kelpo::online
