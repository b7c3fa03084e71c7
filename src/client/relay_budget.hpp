#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// A count shared by every connection of the relay's endpoint (its open connections, the request
// body bytes it holds), bounded: a taker waits, first come first served, until what it asks for
// fits, or gives up at its deadline. Thread-safe: takers run on their own strands, and a share
// given back on any thread wakes the waiters it lets in on theirs.
namespace kelpo::client::relay {

class Budget : public std::enable_shared_from_this<Budget> {
 public:
  // A share taken; given back when dropped. Movable, not copyable.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept;
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share();
    std::size_t size() const { return size_; }

   private:
    friend class Budget;
    Share(std::shared_ptr<Budget> budget, std::size_t size)
        : budget_(std::move(budget)), size_(size) {}
    std::shared_ptr<Budget> budget_;
    std::size_t size_ = 0;
  };

  static std::shared_ptr<Budget> make(std::size_t capacity);

  // Waits until `size` fits beside what is held, behind every earlier taker still waiting, and
  // takes it; none when `deadline` passes first or the budget is closed. A size larger than the
  // whole capacity never fits. Run on the caller's strand.
  boost::asio::awaitable<std::optional<Share>> take(std::size_t size,
                                                    std::chrono::steady_clock::time_point deadline);
  // Takes `size` at once when it fits beside what is held and no taker waits; none otherwise.
  // Any thread.
  std::optional<Share> try_take(std::size_t size);

  // Wakes every taker waiting, with none, and refuses every later one: the endpoint stops.
  void close();

  std::size_t capacity() const { return capacity_; }
  std::size_t held() const;
  // The most ever held at once.
  std::size_t peak() const;

 private:
  struct Waiter;
  explicit Budget(std::size_t capacity) : capacity_(capacity) {}
  void give_back(std::size_t size);
  // Under `mutex_`.
  std::optional<Share> take_now(std::size_t size);
  // Lets in the waiters at the front that now fit. Under `mutex_`.
  void admit_waiters();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
  bool closed_ = false;
  std::deque<std::shared_ptr<Waiter>> waiting_;
};

}  // namespace kelpo::client::relay
