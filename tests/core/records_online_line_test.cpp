#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/online/records.hpp"

// The published form of an online pre-order line: the register's cart line plus the name.
namespace kelpo::core::testing {
namespace {

TEST(OnlineLineRecord, SchemaIsTheCartLineReferencePlusName) {
  EXPECT_EQ(json::to_compact(json::schema<OnlineLine>()),
            R"({"allOf":[{"$ref":"#/components/schemas/CartLine"},)"
            R"({"type":"object","properties":{"name":{"type":["string","null"]}}}],)"
            R"("description":"One line as the guest ordered it: the register's cart line plus )"
            R"(the\ndish's name as the storefront showed it."})");

  json::SchemaList components;
  json::schemas<OnlineLine>(components);
  std::vector<std::string> names;
  for (const auto& [name, schema] : components) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"CartLine", "OptionPick", "IngredientChange", "Change"}));
}

}  // namespace
}  // namespace kelpo::core::testing
