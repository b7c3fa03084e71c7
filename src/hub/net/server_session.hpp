#pragma once

// Internal to the server files: what a connection accepted by a listener runs.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <memory>
#include <optional>
#include <string>

namespace kelpo::hub {

struct ListenerState;
struct Connection;

// Reads the first bytes of a connection and serves it as HTTP/2 when they are the HTTP/2
// connection preface, as HTTP/1.1 otherwise: requests answered in order until the client
// closes, an error or time-out ends the connection, or the listener stops. `peer` and
// `from_network` are what every request of it carries.
boost::asio::awaitable<void> serve_connection(std::shared_ptr<ListenerState> self,
                                              boost::beast::tcp_stream& stream,
                                              std::shared_ptr<Connection> conn,
                                              std::optional<std::string> peer, bool from_network);
boost::asio::awaitable<void> serve_connection(
    std::shared_ptr<ListenerState> self, boost::beast::ssl_stream<boost::beast::tcp_stream>& stream,
    std::shared_ptr<Connection> conn, std::optional<std::string> peer, bool from_network);

}  // namespace kelpo::hub
