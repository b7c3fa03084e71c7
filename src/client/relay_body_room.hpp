#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "client/relay_budget.hpp"

// A request body's room in the endpoint's body budget, taken before the bytes it is for are
// read and given back when dropped. A body whose length is declared has room for all of it at
// once. One that comes in chunks has room as it arrives: a little at first, enough for the small
// bodies most are, and once it outgrows that, the rest of the largest body in one piece, so a
// body that has grown once never waits again. The first pieces of every place together
// (256 × 128 KiB) leave the largest body room in the default budget (60 MiB), so bodies waiting
// to grow can never hold the whole budget among themselves.
namespace kelpo::client::relay {

inline constexpr std::size_t kFirstChunkedRoom = 128 * 1024;

class BodyRoom {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Room for a body of `declared` bytes, or the first room of a body in chunks; none when the
  // budget has none by `deadline`. `declared` is at most the largest body.
  static boost::asio::awaitable<std::optional<BodyRoom>> take(std::shared_ptr<Budget> budget,
                                                              std::optional<std::uint64_t> declared,
                                                              Deadline deadline);

  // Whether the room holds `bytes` of the body (a declared body's never grows past its length).
  bool holds(std::size_t bytes) const;
  // Takes the rest of the largest body; false when the budget has none by `deadline`.
  boost::asio::awaitable<bool> grow(Deadline deadline);

  std::size_t size() const { return first_.size() + (rest_ ? rest_->size() : 0); }

 private:
  BodyRoom(std::shared_ptr<Budget> budget, Budget::Share first, std::size_t ceiling)
      : budget_(std::move(budget)), first_(std::move(first)), ceiling_(ceiling) {}
  std::shared_ptr<Budget> budget_;
  Budget::Share first_;
  std::optional<Budget::Share> rest_;
  std::size_t ceiling_;  // the most this body may be
};

}  // namespace kelpo::client::relay
