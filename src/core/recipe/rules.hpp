#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/menu/product_page.hpp"
#include "core/validation.hpp"

// The shape of a recipe: at most six sizes, one quantity per size on every line, consistent
// choice groups. Whether the referenced ingredients exist is decided by the store.
namespace kelpo::core::recipe {

inline constexpr std::size_t kMaxSizes = 6;
inline constexpr std::size_t kRecipeNameLimit = 80;
inline constexpr std::size_t kSizeNameLimit = 30;
inline constexpr std::size_t kGroupNameLimit = 40;
inline constexpr std::size_t kOptionLabelLimit = 40;
inline constexpr std::size_t kPrepNotesLimit = 2000;
inline constexpr std::int64_t kMaxQtyMilli = 1'000'000'000;
inline constexpr std::int64_t kMaxAmountCents = 100'000'000;

// The base lines with the extra quantity and price set to 0 on every line that allows no extra;
// everything else as given, in the same order. The recipe check ends with it.
std::vector<RecipeLineInput> clear_disallowed_extras(std::vector<RecipeLineInput> lines);

// Normalised: texts trimmed (blank label and notes absent), extras zeroed where not allowed,
// a label-only option given one zero quantity per size.
Validated<RecipeInput> validate_recipe_input(RecipeInput input);

}  // namespace kelpo::core::recipe
