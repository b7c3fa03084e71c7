#include "core/kitchen/board.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kelpo::core::kitchen {
namespace {

bool is_done(const Ticket& ticket) {
  return std::ranges::all_of(ticket.items,
                             [](const KitchenItem& i) { return i.status == KitchenStatus::Ready; });
}

}  // namespace

SplitTickets split_done(std::vector<Ticket> tickets) {
  SplitTickets split;
  for (auto& ticket : tickets) {
    (is_done(ticket) ? split.done : split.active).push_back(std::move(ticket));
  }
  return split;
}

std::vector<Ticket> recent_done_tickets(std::vector<Ticket> done, std::int64_t now_ms) {
  std::erase_if(done, [now_ms](const Ticket& t) {
    if (!t.done_at) return true;
    // A done_at after now stays. The distance is taken unsigned, where it always fits, so
    // extreme stored times cannot overflow.
    if (*t.done_at >= now_ms) return false;
    const auto age = static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(*t.done_at);
    return age > static_cast<std::uint64_t>(kRecallWindowMs);
  });
  return done;
}

KitchenBoard build_board(std::vector<Ticket> tickets, std::int64_t now_ms) {
  auto [active, done] = split_done(std::move(tickets));

  std::ranges::stable_sort(active, [](const Ticket& a, const Ticket& b) {
    if (a.sent_at != b.sent_at) return a.sent_at < b.sent_at;
    return a.number < b.number;  // byte-wise: "10" before "9"
  });

  auto recent = recent_done_tickets(std::move(done), now_ms);
  // Every kept ticket has a done_at.
  std::ranges::stable_sort(
      recent, [](const Ticket& a, const Ticket& b) { return *a.done_at > *b.done_at; });
  if (recent.size() > kRecallLimit) recent.resize(kRecallLimit);

  return KitchenBoard{std::move(active), std::move(recent)};
}

}  // namespace kelpo::core::kitchen
