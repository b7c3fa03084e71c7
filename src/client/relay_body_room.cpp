#include "client/relay_body_room.hpp"

#include <algorithm>

#include "client/relay_rules.hpp"

namespace kelpo::client::relay {

boost::asio::awaitable<std::optional<BodyRoom>> BodyRoom::take(
    std::shared_ptr<Budget> budget, std::optional<std::uint64_t> declared, Deadline deadline) {
  const std::size_t ceiling = declared ? static_cast<std::size_t>(*declared) : kMaxBodyBytes;
  const std::size_t first = declared ? ceiling : kFirstChunkedRoom;
  auto share = co_await budget->take(first, deadline);
  if (!share) co_return std::nullopt;
  co_return BodyRoom(std::move(budget), std::move(*share), ceiling);
}

bool BodyRoom::holds(std::size_t bytes) const { return std::min(bytes, ceiling_) <= size(); }

boost::asio::awaitable<bool> BodyRoom::grow(Deadline deadline) {
  if (rest_ || size() >= ceiling_) co_return true;
  auto share = co_await budget_->take(ceiling_ - size(), deadline);
  if (!share) co_return false;
  rest_ = std::move(*share);
  co_return true;
}

}  // namespace kelpo::client::relay
