#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kitchen/item_status_rules.hpp"

using kelpo::core::FieldErrors;
namespace kitchen = kelpo::core::kitchen;

namespace {

// Stands in for the API record; the rule only needs `item_ids` and keeps the rest.
struct StatusBody {
  std::vector<std::string> item_ids;
  int status = 0;
};

std::vector<std::string> numbered(int count, int repeat_each = 1) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    for (int r = 0; r < repeat_each; ++r) ids.push_back("item-" + std::to_string(1000 + i));
  }
  return ids;
}

}  // namespace

TEST(ItemStatusRules, SortsAndDropsRepeatsKeepingTheStatus) {
  auto result = kitchen::validate_item_status_input(StatusBody{{"b", "a", "b", "B", " a"}, 2});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->item_ids, (std::vector<std::string>{" a", "B", "a", "b"}));
  EXPECT_EQ(result->status, 2);
}

TEST(ItemStatusRules, CountsDistinctIds) {
  struct Case {
    std::vector<std::string> ids;
    FieldErrors want;
  };
  std::vector<std::string> with_repeats = numbered(200);
  for (int i = 0; i < 50; ++i) with_repeats.push_back(with_repeats[static_cast<size_t>(i)]);
  for (const Case& c : {Case{{}, {{"itemIds", "required"}}},
                        {with_repeats, {}},
                        {numbered(200, 3), {}},
                        {numbered(201), {{"itemIds", "too_long"}}}}) {
    auto result = kitchen::validate_item_status_input(StatusBody{c.ids, 0});
    EXPECT_EQ(result ? FieldErrors{} : result.error(), c.want) << c.ids.size();
  }
}
