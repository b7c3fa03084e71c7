#include "client/rediscovery.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace kelpo::client::relay {

namespace asio = boost::asio;

asio::awaitable<std::optional<tcp::endpoint>> Rediscovery::find(
    std::function<void(const tcp::endpoint&)> found) {
  if (!browse_ || !blocking_) co_return std::nullopt;
  // The initiation runs once this coroutine is suspended, and the result comes back on the
  // coroutine's own executor, so a browse that ends at once cannot finish before anyone waits.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                          void(std::optional<tcp::endpoint>)>(
      [this, &found](auto handler) {
        // After the endpoint stops, this wait may be all that keeps a request's runtime
        // running: it counts as that runtime's work until the answer is handed over.
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        Waiter waiter = [handler = std::move(handler),
                         work = std::move(work)](std::optional<tcp::endpoint> result) mutable {
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, std::bind_front(std::move(handler), std::move(result)));
        };
        bool start = false;
        {
          std::lock_guard lock(mutex_);
          waiting_.push_back(std::move(waiter));
          start = !std::exchange(running_, true);
        }
        if (start) {
          asio::post(*blocking_, [this, found = std::move(found)] { run_browse(found); });
        }
      },
      asio::use_awaitable);
}

std::size_t Rediscovery::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

void Rediscovery::run_browse(std::function<void(const tcp::endpoint&)> found) {
  std::optional<tcp::endpoint> result;
  try {
    result = browse_(hub_id_);
  } catch (...) {
    // A browse that fails finds nothing; its callers answer as for a hub not found.
  }
  // Stored before anyone is told, so a caller that tries again after its answer sees it.
  if (result && found) found(*result);
  std::vector<Waiter> woken;
  {
    std::lock_guard lock(mutex_);
    woken.swap(waiting_);
    running_ = false;
  }
  // Nothing of this object is touched from here on: once told, the last caller may end the
  // endpoint's shared state.
  for (auto& waiter : woken) waiter(result);
}

}  // namespace kelpo::client::relay
