#include "client/relay_linger.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>

namespace kelpo::client::relay {

namespace asio = boost::asio;

asio::awaitable<void> linger(boost::beast::tcp_stream& stream) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + kLingerTimeout;
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  std::array<char, 16 * 1024> sink;
  std::size_t dropped = 0;
  for (auto now = Clock::now(); dropped < kLingerBytes && now < until; now = Clock::now()) {
    stream.expires_after(std::min<Clock::duration>(kLingerQuiet, until - now));
    auto [ec, n] =
        co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    dropped += n;
    if (ec) break;
  }
  stream.expires_never();
  stream.socket().close(ignored);
}

}  // namespace kelpo::client::relay
