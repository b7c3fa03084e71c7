#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

// The choice of a product photo's copy, read from the query string with `json::read_query` and
// published as the route's query parameters, each member's text its parameter's description.
// Defaults and bounds of `limit` are the route's own, applied after reading.
namespace kelpo::core {

// GET /products/{id}/photo. `size` "thumb" asks for the tile copy.
struct PhotoQuery {
  std::optional<std::int64_t> v;
  std::optional<std::string> size;

  bool operator==(const PhotoQuery&) const = default;
};

constexpr auto describe(json::For<PhotoQuery>) {
  using json::field;
  return json::record<PhotoQuery>(
      "PhotoQuery",
      field("v", &PhotoQuery::v)
          .doc("The product's `photoVersion`. When it matches, the answer may be\ncached for good "
               "(`photoUrl` already carries it)."),
      field("size", &PhotoQuery::size).doc("`thumb` = a 360 px wide copy, for tiles."));
}

}  // namespace kelpo::core
