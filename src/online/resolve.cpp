#include "online/resolve.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelpo::online {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

asio::awaitable<std::expected<tcp::resolver::results_type, ResolveFailure>> resolve_within(
    const std::string& host, std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  asio::steady_timer limit(executor);
  limit.expires_at(deadline);
  auto raced = co_await (resolver.async_resolve(host, std::to_string(port), kTuple) ||
                         limit.async_wait(kTuple));
  if (raced.index() == 1) co_return std::unexpected(ResolveFailure{.timed_out = true});
  auto [error, endpoints] = std::get<0>(std::move(raced));
  if (error) co_return std::unexpected(ResolveFailure{.message = error.message()});
  co_return std::move(endpoints);
}

}  // namespace kelpo::online
