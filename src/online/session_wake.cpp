#include "online/session_wake.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <tuple>

namespace kelpo::online {

namespace asio = boost::asio;

asio::awaitable<Wake> next_wake(Inbound& inbound, asio::steady_timer& ticker) {
  // Not `||`: it keeps only the first result, and a receive that completed just after the timer
  // (its message already taken from the reader) would be thrown away with it.
  auto woke = co_await asio::experimental::make_parallel_group(
                  inbound.async_receive(asio::deferred), ticker.async_wait(asio::deferred))
                  .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  Wake out;
  out.ticked = !std::get<3>(woke);
  const boost::system::error_code received = std::get<1>(woke);
  if (!received) {
    out.incoming = std::move(std::get<2>(woke));
  } else if (received != asio::experimental::error::channel_cancelled) {
    out.inbound_error = received;
  }
  co_return out;
}

}  // namespace kelpo::online
