#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/enums.hpp"
#include "core/json/record.hpp"

// The filters of the listing and report routes, read from the query string with
// `json::read_query`. Defaults and bounds of `limit` are the routes' own, applied after reading.
namespace kelpo::core {

// GET /service-requests. No limit: 100; the route keeps it within 1 to 500.
struct ServiceRequestQuery {
  std::optional<ServiceStatus> status;
  std::optional<std::int64_t> limit;

  bool operator==(const ServiceRequestQuery&) const = default;
};

constexpr auto describe(json::For<ServiceRequestQuery>) {
  using json::field;
  return json::record<ServiceRequestQuery>("ServiceRequestQuery",
                                           field("status", &ServiceRequestQuery::status),
                                           field("limit", &ServiceRequestQuery::limit));
}

// GET /audit. `before`: Unix ms, strictly before. No limit: 50; kept within 1 to 200.
struct AuditQuery {
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> limit;

  bool operator==(const AuditQuery&) const = default;
};

constexpr auto describe(json::For<AuditQuery>) {
  using json::field;
  return json::record<AuditQuery>("AuditQuery", field("before", &AuditQuery::before),
                                  field("limit", &AuditQuery::limit));
}

// GET /orders. No limit: 50; kept within 1 to 200.
struct OrderListQuery {
  std::optional<OrderStatus> status;
  std::optional<std::int64_t> limit;

  bool operator==(const OrderListQuery&) const = default;
};

constexpr auto describe(json::For<OrderListQuery>) {
  using json::field;
  return json::record<OrderListQuery>("OrderListQuery", field("status", &OrderListQuery::status),
                                      field("limit", &OrderListQuery::limit));
}

// GET /products/{id}/photo. `size` "thumb" asks for the tile copy.
struct PhotoQuery {
  std::optional<std::int64_t> v;
  std::optional<std::string> size;

  bool operator==(const PhotoQuery&) const = default;
};

constexpr auto describe(json::For<PhotoQuery>) {
  using json::field;
  return json::record<PhotoQuery>("PhotoQuery", field("v", &PhotoQuery::v),
                                  field("size", &PhotoQuery::size));
}

// GET /shifts. No limit: 30; kept within 1 to 100.
struct ShiftListQuery {
  std::optional<std::int64_t> limit;

  bool operator==(const ShiftListQuery&) const = default;
};

constexpr auto describe(json::For<ShiftListQuery>) {
  return json::record<ShiftListQuery>("ShiftListQuery",
                                      json::field("limit", &ShiftListQuery::limit));
}

// GET /kitchen. No station: the board of every work area.
struct KitchenQuery {
  std::optional<std::string> station_id;

  bool operator==(const KitchenQuery&) const = default;
};

constexpr auto describe(json::For<KitchenQuery>) {
  return json::record<KitchenQuery>("KitchenQuery",
                                    json::field("stationId", &KitchenQuery::station_id));
}

// GET /reports/sales, GET /reports/inventory/usage: [from, to) in Unix ms.
struct RangeQuery {
  std::int64_t from = 0;
  std::int64_t to = 0;

  bool operator==(const RangeQuery&) const = default;
};

constexpr auto describe(json::For<RangeQuery>) {
  using json::field;
  return json::record<RangeQuery>("RangeQuery", field("from", &RangeQuery::from),
                                  field("to", &RangeQuery::to));
}

// GET /reports/sales/export. `kind` is checked by the route, not here.
struct RangeKindQuery {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string kind;

  bool operator==(const RangeKindQuery&) const = default;
};

constexpr auto describe(json::For<RangeKindQuery>) {
  using json::field;
  return json::record<RangeKindQuery>("RangeKindQuery", field("from", &RangeKindQuery::from),
                                      field("to", &RangeKindQuery::to),
                                      field("kind", &RangeKindQuery::kind));
}

// GET /inventory/movements. No limit: 50; kept within 1 to 200.
struct MovementQuery {
  std::optional<std::string> ingredient_id;
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> limit;

  bool operator==(const MovementQuery&) const = default;
};

constexpr auto describe(json::For<MovementQuery>) {
  using json::field;
  return json::record<MovementQuery>(
      "MovementQuery", field("ingredientId", &MovementQuery::ingredient_id),
      field("before", &MovementQuery::before), field("limit", &MovementQuery::limit));
}

}  // namespace kelpo::core
