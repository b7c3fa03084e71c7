#pragma once

// Internal to the server files: the gentle end of a connection the server gives up on.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <type_traits>

namespace kelpo::hub {

// After its last answer the connection reads and drops what the client still sends, for a
// while: closing a socket with unread input resets the connection, and the client's system may
// then throw away the answer before the client has read it.
inline constexpr std::chrono::seconds kLingerTimeout{2};
inline constexpr std::size_t kLingerBytes = 1024 * 1024;

// Stops sending (a plain stream closes its sending side; a TLS stream's close follows later)
// and drops what arrives until the client closes, kLingerBytes have come or kLingerTimeout ends.
template <class Stream>
boost::asio::awaitable<void> linger(Stream& stream) {
  namespace asio = boost::asio;
  auto& lowest = boost::beast::get_lowest_layer(stream);
  if constexpr (std::is_same_v<Stream, boost::beast::tcp_stream>) {
    boost::system::error_code ignored;
    lowest.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }
  lowest.expires_after(kLingerTimeout);
  std::array<char, 16 * 1024> sink;
  for (std::size_t dropped = 0; dropped < kLingerBytes;) {
    auto [ec, n] =
        co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    dropped += n;
  }
}

}  // namespace kelpo::hub
