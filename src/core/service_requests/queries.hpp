#pragma once

#include <cstdint>
#include <optional>

#include "core/json/record.hpp"
#include "core/service_requests/service_enums.hpp"

// The filter of the service-request inbox's listing, read from the query string with
// `json::read_query` and published as the route's query parameters, each member's text its
// parameter's description. Defaults and bounds of `limit` are the route's own, applied after
// reading.
namespace kelpo::core {

// GET /service-requests. No limit: 100; the route keeps it within 1 to 500.
struct ServiceRequestQuery {
  std::optional<ServiceStatus> status;
  std::optional<std::int64_t> limit;

  bool operator==(const ServiceRequestQuery&) const = default;
};

constexpr auto describe(json::For<ServiceRequestQuery>) {
  using json::field;
  return json::record<ServiceRequestQuery>(
      "ServiceRequestQuery",
      field("status", &ServiceRequestQuery::status)
          .doc("`pending` (the inbox), `accepted` or `dismissed`; omit for all."),
      field("limit", &ServiceRequestQuery::limit)
          .doc("At most this many, oldest first (default 100, max 500)."));
}

}  // namespace kelpo::core
