#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/validation.hpp"

namespace kelpo::core::kitchen {

inline constexpr std::size_t kMaxItemIds = 200;

// Sorts the ids byte-wise and drops repeats (ids are neither trimmed nor case-folded), then
// pushes `required` on `itemIds` when none is left and `too_long` when more than 200 distinct
// ids remain. Returns the sorted distinct ids.
std::vector<std::string> normalize_item_ids(FieldErrors& errors, std::vector<std::string> ids);

// Checks a kitchen item-status body: the record with its `item_ids` sorted and distinct and
// its status unchanged, or the failures. A template over the record so that this rule does not
// depend on where the kitchen status enumeration lives; it needs a member `item_ids`.
template <class ItemStatusInput>
Validated<ItemStatusInput> validate_item_status_input(ItemStatusInput input) {
  FieldErrors errors;
  input.item_ids = normalize_item_ids(errors, std::move(input.item_ids));
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::kitchen
