#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/enums.hpp"
#include "core/json/record.hpp"

// The filters of the listing and report routes, read from the query string with
// `json::read_query` and published as the routes' query parameters, each member's text its
// parameter's description. Defaults and bounds of `limit` are the routes' own, applied after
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

// GET /audit. `before`: Unix ms, strictly before. No limit: 50; kept within 1 to 200.
// `beforeId`, the id of the last entry shown, continues a page inside the millisecond of that
// entry instead of skipping the rest of it.
struct AuditQuery {
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> limit;
  std::optional<std::string> before_id;

  bool operator==(const AuditQuery&) const = default;
};

constexpr auto describe(json::For<AuditQuery>) {
  using json::field;
  return json::record<AuditQuery>(
      "AuditQuery",
      field("before", &AuditQuery::before)
          .doc("`createdAt` of the last entry already shown (for the next page)."),
      field("limit", &AuditQuery::limit).doc("1-200, default 50."),
      field("beforeId", &AuditQuery::before_id)
          .doc("`id` of the last entry already shown; with `before`, the next page goes on "
               "inside that entry's millisecond."));
}

// GET /orders. No limit: 50; kept within 1 to 200.
struct OrderListQuery {
  std::optional<OrderStatus> status;
  std::optional<std::int64_t> limit;

  bool operator==(const OrderListQuery&) const = default;
};

constexpr auto describe(json::For<OrderListQuery>) {
  using json::field;
  return json::record<OrderListQuery>(
      "OrderListQuery", field("status", &OrderListQuery::status),
      field("limit", &OrderListQuery::limit).doc("1-200, default 50."));
}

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

// GET /shifts. No limit: 30; kept within 1 to 100.
struct ShiftListQuery {
  std::optional<std::int64_t> limit;

  bool operator==(const ShiftListQuery&) const = default;
};

constexpr auto describe(json::For<ShiftListQuery>) {
  return json::record<ShiftListQuery>(
      "ShiftListQuery", json::field("limit", &ShiftListQuery::limit).doc("1-100, default 30."));
}

// GET /kitchen. No station: the board of every work area.
struct KitchenQuery {
  std::optional<std::string> station_id;

  bool operator==(const KitchenQuery&) const = default;
};

constexpr auto describe(json::For<KitchenQuery>) {
  return json::record<KitchenQuery>("KitchenQuery",
                                    json::field("stationId", &KitchenQuery::station_id)
                                        .doc("One work area; omit for all of them."));
}

inline constexpr std::string_view kRangeFromText = "Start, Unix ms (inclusive).";
inline constexpr std::string_view kRangeToText = "End, Unix ms (exclusive).";

// GET /reports/sales, GET /reports/inventory/usage: [from, to) in Unix ms.
struct RangeQuery {
  std::int64_t from = 0;
  std::int64_t to = 0;

  bool operator==(const RangeQuery&) const = default;
};

constexpr auto describe(json::For<RangeQuery>) {
  using json::field;
  return json::record<RangeQuery>("RangeQuery",
                                  field("from", &RangeQuery::from).doc(kRangeFromText),
                                  field("to", &RangeQuery::to).doc(kRangeToText));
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
  return json::record<RangeKindQuery>(
      "RangeKindQuery", field("from", &RangeKindQuery::from).doc(kRangeFromText),
      field("to", &RangeKindQuery::to).doc(kRangeToText),
      field("kind", &RangeKindQuery::kind)
          .doc("`orders` (one row per closed order), `products`, `categories`,\n`staff`, "
               "`hours` or `days`."));
}

// GET /inventory/movements. No limit: 50; kept within 1 to 200. `beforeId`, the id of the last
// movement shown, goes on inside that movement's millisecond: the lines of one batch share it,
// and a bound on the time alone skips those that did not fit on the page before.
struct MovementQuery {
  std::optional<std::string> ingredient_id;
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> limit;
  std::optional<std::string> before_id;

  bool operator==(const MovementQuery&) const = default;
};

constexpr auto describe(json::For<MovementQuery>) {
  using json::field;
  return json::record<MovementQuery>(
      "MovementQuery", field("ingredientId", &MovementQuery::ingredient_id),
      field("before", &MovementQuery::before)
          .doc("`createdAt` of the last movement already shown."),
      field("limit", &MovementQuery::limit).doc("1-200, default 50."),
      field("beforeId", &MovementQuery::before_id)
          .doc("`id` of the last movement already shown; with `before`, the next page goes on "
               "inside that movement's millisecond instead of skipping the rest of it."));
}

}  // namespace kelpo::core
