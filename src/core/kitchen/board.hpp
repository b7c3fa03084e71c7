#pragma once

#include <cstdint>
#include <vector>

#include "core/kitchen/board_records.hpp"

// Turns the kitchen's current tickets into a station screen's board. Built anew for every
// request and never stored.
namespace kelpo::core::kitchen {

// How long a finished ticket stays on the board for recall, and how many are kept.
inline constexpr std::int64_t kRecallWindowMs = 30 * 60 * 1000;
inline constexpr std::size_t kRecallLimit = 20;

struct SplitTickets {
  std::vector<Ticket> active;
  std::vector<Ticket> done;
};

// In input order: a ticket whose items are all `ready` (or that has none) is done.
SplitTickets split_done(std::vector<Ticket> tickets);

// The done tickets finished at most 30 minutes before `now_ms` (or later than it), in input
// order; a ticket without `done_at` is dropped.
std::vector<Ticket> recent_done_tickets(std::vector<Ticket> done, std::int64_t now_ms);

// Active tickets oldest first (ties by number as text); at most the 20 newest recent done
// tickets, newest first.
KitchenBoard build_board(std::vector<Ticket> tickets, std::int64_t now_ms);

}  // namespace kelpo::core::kitchen
