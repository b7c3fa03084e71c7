#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <cstddef>

#include "client/relay_rules.hpp"

// The one way the relay ends an interface's connection while the interface may still be sending
// a body it will never read (its own 401, 413 or 503 `relay_busy`).
//
// Closing a socket with unread input resets the connection: the interface's system then throws
// away what it has received but not yet read, the answer among it, and a client still writing
// its body sees its write fail and never looks for the answer. So the relay first stops sending
// (the FIN tells the interface that the answer is whole), then reads and drops what still comes
// until the interface closes, falls quiet, or the bounds are spent: the largest body the relay
// takes and its head, within a few seconds, so a client cannot hold the connection this way.
// The hub ends its own early answers by the same rules; the relay's stream is plain TCP on
// loopback, so it has no TLS alert to send first.
namespace kelpo::client::relay {

inline constexpr std::size_t kLingerBytes = kMaxBodyBytes + 1024 * 1024;
// How long in all, and how long without a byte once the relay has stopped sending.
inline constexpr std::chrono::seconds kLingerTimeout{10};
inline constexpr std::chrono::seconds kLingerQuiet{2};

// Stops sending on `stream`, drops what comes within the bounds, then closes its socket. On the
// stream's strand, once nothing else reads or writes it; the stream's timer is its own after.
boost::asio::awaitable<void> linger(boost::beast::tcp_stream& stream);

}  // namespace kelpo::client::relay
