#pragma once

#include <vector>

#include "core/recipe/for_size.hpp"

namespace kelpo::test {

// A pizza in one size: four base lines (basil not used in this size), a sauce group that needs
// exactly one pick (red by default) and a toppings group of up to three with one free pick.
inline core::RecipeForSize pizza() {
  using core::SizeGroup;
  using core::SizeLine;
  using core::SizeOption;
  core::RecipeForSize r;
  r.lines = {
      SizeLine{"l-cheese", "cheese", 30'000, 15'000, 200, true, true},
      SizeLine{"l-tomato", "tomato", 50'000, 0, 0, true, false},
      SizeLine{"l-dough", "dough", 200'000, 100'000, 300, false, true},
      SizeLine{"l-basil", "basil", 0, 0, 0, true, false},
  };
  r.groups = {
      SizeGroup{"g-sauce",
                1,
                1,
                0,
                {SizeOption{"s1", "sauce-red", 80'000, 0, 0, 0, true, false},
                 SizeOption{"s2", "sauce-white", 80'000, 50, 0, 0, false, false}}},
      SizeGroup{"g-top",
                0,
                3,
                1,
                {SizeOption{"t-a", "ham", 40'000, 300, 20'000, 150, false, true},
                 SizeOption{"t-b", "olives", 20'000, 100, 0, 0, false, false},
                 SizeOption{"t-c", "pineapple", 30'000, 300, 0, 0, false, false},
                 SizeOption{"t-d", std::nullopt, 0, -50, 0, 0, false, false}}},
  };
  return r;
}

}  // namespace kelpo::test
