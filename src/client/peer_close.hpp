#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

// Noticing that the interface has gone while the relay waits on the hub for it.
namespace kelpo::client::relay {

// Completes once the peer of `socket` has closed its side or the connection has failed. Reads
// nothing: bytes that arrive first (a request pipelined behind the one in flight) leave it
// waiting until it is cancelled, since no close can be seen behind them without reading them.
// Meant as the other half of `||` with the work it watches over, which cancels it; it may run
// beside one writer of the socket, never beside another reader.
boost::asio::awaitable<void> peer_closed(boost::asio::ip::tcp::socket& socket);

}  // namespace kelpo::client::relay
