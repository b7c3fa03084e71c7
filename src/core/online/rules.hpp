#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/online/records.hpp"
#include "core/validation.hpp"

namespace kelpo::core::online {

inline constexpr std::size_t kRejectReasonLimit = 200;

// The reason the guest will see, trimmed.
Validated<RejectOnlineOrder> validate_reject(RejectOnlineOrder input);

// The first amount of a pre-order that cannot be true: its total (`line` 0), or the quantity of
// its line `line` (from 1).
struct ImpossibleAmount {
  std::size_t line = 0;
  std::int64_t amount = 0;

  // "the total -1200 is negative", "line 2 has the quantity 0".
  std::string text() const;
  bool operator==(const ImpossibleAmount&) const = default;
};

// Why a pre-order's money cannot be true, or none: a guest never pays a negative total nor
// orders a dish zero or fewer times. Such a pre-order is never taken in nor accepted, since a
// forced accept would book the impossible amount as a sale.
std::optional<ImpossibleAmount> impossible_amounts(std::int64_t total_cents,
                                                   std::span<const OnlineLine> lines);

}  // namespace kelpo::core::online
