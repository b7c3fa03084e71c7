#include "client/relay_budget.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace kelpo::client::relay {

namespace asio = boost::asio;

// A taker waiting: its timer runs to the deadline and is cancelled, on its own executor, when
// the taker is let in or the budget closes.
struct Budget::Waiter {
  std::size_t size;
  std::shared_ptr<asio::steady_timer> timer;
  bool admitted = false;  // under the budget's mutex
};

Budget::Share::Share(Share&& other) noexcept
    : budget_(std::move(other.budget_)), size_(std::exchange(other.size_, 0)) {}

Budget::Share& Budget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    if (budget_) budget_->give_back(size_);
    budget_ = std::move(other.budget_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Budget::Share::~Share() {
  if (budget_) budget_->give_back(size_);
}

std::shared_ptr<Budget> Budget::make(std::size_t capacity) {
  return std::shared_ptr<Budget>(new Budget(capacity));
}

asio::awaitable<std::optional<Budget::Share>> Budget::take(
    std::size_t size, std::chrono::steady_clock::time_point deadline) {
  auto waiter = std::make_shared<Waiter>();
  waiter->size = size;
  const auto executor = co_await asio::this_coro::executor;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || size > capacity_) co_return std::nullopt;
    if (auto now = take_now(size)) co_return std::move(now);
    waiter->timer = std::make_shared<asio::steady_timer>(executor, deadline);
    waiting_.push_back(waiter);
  }
  co_await waiter->timer->async_wait(asio::as_tuple(asio::use_awaitable));
  std::lock_guard lock(mutex_);
  if (waiter->admitted) co_return Share(shared_from_this(), size);
  // Out of time (or closed): its place goes, and the takers behind it may fit now.
  std::erase(waiting_, waiter);
  admit_waiters();
  co_return std::nullopt;
}

std::optional<Budget::Share> Budget::try_take(std::size_t size) {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  return take_now(size);
}

std::optional<Budget::Share> Budget::take_now(std::size_t size) {
  if (!waiting_.empty() || held_ + size > capacity_) return std::nullopt;
  held_ += size;
  peak_ = std::max(peak_, held_);
  return Share(shared_from_this(), size);
}

void Budget::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& waiter : waiting_) {
    asio::post(waiter->timer->get_executor(), [timer = waiter->timer] { timer->cancel(); });
  }
  waiting_.clear();
}

std::size_t Budget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t Budget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void Budget::give_back(std::size_t size) {
  std::lock_guard lock(mutex_);
  held_ -= size;
  admit_waiters();
}

void Budget::admit_waiters() {
  while (!waiting_.empty() && held_ + waiting_.front()->size <= capacity_) {
    auto waiter = std::move(waiting_.front());
    waiting_.pop_front();
    waiter->admitted = true;
    held_ += waiter->size;
    peak_ = std::max(peak_, held_);
    // Its own executor is the only one that may touch its timer.
    asio::post(waiter->timer->get_executor(), [timer = waiter->timer] { timer->cancel(); });
  }
}

}  // namespace kelpo::client::relay
