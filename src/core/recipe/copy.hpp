#pragma once

#include <string>
#include <string_view>

#include "core/menu/product_page.hpp"
#include "core/recipe/records.hpp"

// What a copy of a product is made from: its name and its recipe rewritten as page input with
// every id left out, so that saving it makes new rows throughout. Pure functions, never fail.
namespace kelpo::core::recipe {

inline constexpr std::string_view kCopySuffix = " (copia)";
inline constexpr std::size_t kCopyNameLimit = 60;  // the longest product name the checks take

// The first 52 characters of `name` (Unicode scalar values), trailing white space removed, then
// " (copia)": never longer than 60 characters.
std::string copy_name(std::string_view name);

// The recipe view as page input under `name`: sizes, base lines and groups with their options in
// order, ids absent, the rest copied.
RecipeInput page_to_input(const Recipe& recipe, std::string name);

}  // namespace kelpo::core::recipe
