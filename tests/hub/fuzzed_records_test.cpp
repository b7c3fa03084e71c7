// The record fuzz target reads the records of its hand-kept list (fuzz/request_records.hpp);
// every JSON body a route reads must be among them, so a new route's body is never left out.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/json/schema.hpp"
#include "fuzz/request_records.hpp"
#include "hub/routes/route_table.hpp"

namespace kelpo::hub {
namespace {

using openapi::SchemaUse;

// A list of records is named by its element's component and "[]".
template <class T>
std::string fuzzed_name() {
  if constexpr (core::json::is_vector<T>::value) {
    return std::string(core::json::component_name<typename T::value_type>()) + "[]";
  } else {
    return std::string(core::json::component_name<T>());
  }
}

template <class... T>
std::set<std::string> fuzzed(fuzz::TypeList<T...>) {
  return {fuzzed_name<T>()...};
}

TEST(FuzzedRecords, EveryJsonBodyARouteReadsIsOnTheFuzzList) {
  const std::set<std::string> listed = fuzzed(fuzz::RequestRecords{});
  const auto table = routes::route_table();
  std::size_t bodies = 0;
  for (const Route& route : table->routes()) {
    if (!route.operation || !route.operation->request_body) continue;
    const auto& content = route.operation->request_body->content;
    if (content.media_type != "application/json" || !content.schema.component) continue;
    ++bodies;
    const std::string name = content.schema.component->name +
                             (content.schema.form == SchemaUse::Form::array_of ? "[]" : "");
    EXPECT_TRUE(listed.contains(name))
        << route.operation->id << " reads " << name << ", which fuzz/request_records.hpp lacks";
  }
  // The table was read: the hub's routes take dozens of bodies.
  EXPECT_GT(bodies, 40u);
}

}  // namespace
}  // namespace kelpo::hub
