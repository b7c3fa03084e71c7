#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// What a closed station does with its products: a station's setting, read by the routing of
// sent items, and kept by the store as text.
namespace kelpo::core {

enum class WhenClosed { Reroute, Hide };
constexpr auto describe(json::For<WhenClosed>) {
  return json::enumeration<WhenClosed>("WhenClosed", {"reroute", "hide"})
      .doc("What a closed station does with its products.");
}
constexpr StoredStandIn<WhenClosed> stored_stand_in(json::For<WhenClosed>) {
  return {WhenClosed::Reroute, "when-closed policy"};
}

}  // namespace kelpo::core
