#include "client/peer_close.hpp"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

namespace kelpo::client::relay {

namespace asio = boost::asio;

asio::awaitable<void> peer_closed(asio::ip::tcp::socket& socket) {
  constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
  for (;;) {
    auto [ec] = co_await socket.async_wait(asio::ip::tcp::socket::wait_read, tuple);
    if (ec) co_return;  // cancelled, or the socket is unusable: either way nothing to watch
    // Peeked without waiting: a readiness that finds nothing after all is waited for again.
    char byte = 0;
    const auto got = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) co_return;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) co_return;
    if (got > 0) {
      asio::steady_timer never(co_await asio::this_coro::executor,
                               asio::steady_timer::time_point::max());
      co_await never.async_wait(tuple);
      co_return;
    }
  }
}

}  // namespace kelpo::client::relay
