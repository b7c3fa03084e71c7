#pragma once

// Internal to the server files: the one way a connection ends while its client may still be
// sending (an answer given before the body was read, a refusal, a GOAWAY).
//
// Closing a socket with unread input resets the connection, and the client's system then throws
// away what it has received but not yet read, the answer among it; a client still writing its
// body sees its write fail and never looks for the answer. So the connection first stops sending
// (TLS close_notify, then the TCP FIN), telling the client that the answer is whole, and reads
// and drops what the client still sends until it closes, is quiet for a while, or the bounds are
// spent: no more than the largest body the hub takes and then some, within a few seconds, so a
// client cannot hold the connection this way.

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <type_traits>

#include "hub/net/server.hpp"

namespace kelpo::hub {

// What one connection may still send once the hub has ended it: a body of the largest size a
// route takes, and its head, arrive whole.
inline constexpr std::size_t kLingerBytes = kMaxRequestBody + 1024 * 1024;
// How long in all, and how long without a byte once the hub has stopped sending.
inline constexpr std::chrono::seconds kLingerTimeout{10};
inline constexpr std::chrono::seconds kLingerQuiet{2};

// The bounds of one connection's linger, from the moment it began: shared by the reading that
// drops input while a last frame still waits to go out (HTTP/2's GOAWAY to a client that does
// not read) and the linger after it.
class LingerBudget {
 public:
  using Clock = std::chrono::steady_clock;

  LingerBudget() : until_(Clock::now() + kLingerTimeout) {}

  void took(std::size_t bytes) { dropped_ += bytes; }
  bool spent() const { return dropped_ >= kLingerBytes || Clock::now() >= until_; }
  // How long the next read may wait: to the end of the linger, and no longer than `quiet`.
  Clock::duration wait(Clock::duration quiet) const {
    return std::max(Clock::duration::zero(), std::min(quiet, until_ - Clock::now()));
  }
  std::size_t dropped() const { return dropped_; }

 private:
  Clock::time_point until_;
  std::size_t dropped_ = 0;
};

namespace linger_detail {

inline constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// The close_notify alert of a TLS stream, taken from the TLS library instead of written through
// the stream: the stream's own shutdown would go on to wait for the client's close_notify and
// fail on the data that a client still writing its body sends meanwhile. Reading goes on after
// it. Empty when the TLS state can no longer say it (after a fatal error).
inline std::string close_notify(SSL* ssl) {
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr) return {};
  BIO* wire = SSL_get_wbio(ssl);
  // The stream's BIO serves for reading and writing and holds a reference for each; the one for
  // writing is lent to the memory BIO while the alert is made, and given back after.
  BIO_up_ref(wire);
  SSL_set0_wbio(ssl, memory);
  std::string alert;
  if (SSL_shutdown(ssl) >= 0) {
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(memory, &bytes);
    if (size > 0) alert.assign(bytes, static_cast<std::size_t>(size));
  }
  SSL_set0_wbio(ssl, wire);
  return alert;
}

template <class Stream>
boost::asio::awaitable<void> stop_sending(Stream& stream) {
  namespace asio = boost::asio;
  auto& lowest = boost::beast::get_lowest_layer(stream);
  if constexpr (!std::is_same_v<Stream, boost::beast::tcp_stream>) {
    const std::string alert = close_notify(stream.native_handle());
    if (!alert.empty()) {
      lowest.expires_after(kLingerQuiet);
      co_await asio::async_write(lowest.socket(), asio::buffer(alert), kTuple);
    }
  }
  boost::system::error_code ignored;
  lowest.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace linger_detail

// Reads and drops what the client sends until it closes, the read fails, a read waits `quiet`
// without a byte, or `budget` is spent. On the stream's strand, with no other read pending.
template <class Stream>
boost::asio::awaitable<void> drop_input(Stream& stream, LingerBudget& budget,
                                        LingerBudget::Clock::duration quiet) {
  namespace asio = boost::asio;
  auto& lowest = boost::beast::get_lowest_layer(stream);
  std::array<char, 16 * 1024> sink;
  while (!budget.spent()) {
    lowest.expires_after(budget.wait(quiet));
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), linger_detail::kTuple);
    budget.took(n);
    if (ec) break;
  }
}

// Ends a connection whose client may still be sending: stops sending, drops what comes within
// `budget`, then closes the socket (what the listener does after it finds nothing left to do).
// On the stream's strand, once nothing else reads or writes the stream.
template <class Stream>
boost::asio::awaitable<void> linger(Stream& stream, LingerBudget budget = {}) {
  co_await linger_detail::stop_sending(stream);
  co_await drop_input(stream, budget, kLingerQuiet);
  boost::system::error_code ignored;
  boost::beast::get_lowest_layer(stream).socket().close(ignored);
}

}  // namespace kelpo::hub
