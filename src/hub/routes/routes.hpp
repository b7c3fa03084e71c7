#pragma once

#include <array>
#include <memory>

#include "hub/api/router.hpp"

// Each route file adds its routes, with their access, handlers and API operations, to the table.
namespace kelpo::hub::routes {

// One adder per route file (`routes/<name>.cpp`), which declares its routes beside their
// handlers.
void add_health(RouteTable& table);
void add_openapi_json(RouteTable& table);
void add_setup(RouteTable& table);
void add_sessions(RouteTable& table);
void add_staff(RouteTable& table);
void add_overrides(RouteTable& table);
void add_audit(RouteTable& table);
void add_menu(RouteTable& table);
void add_photos(RouteTable& table);
void add_backups(RouteTable& table);
void add_stations(RouteTable& table);
void add_floor(RouteTable& table);
void add_kitchen(RouteTable& table);
void add_printers(RouteTable& table);
void add_pairing(RouteTable& table);
void add_devices(RouteTable& table);
void add_table_devices(RouteTable& table);
void add_inventory(RouteTable& table);
void add_shifts(RouteTable& table);
void add_reports(RouteTable& table);
void add_product_page(RouteTable& table);
void add_orders(RouteTable& table);
void add_plugins(RouteTable& table);
void add_online_orders(RouteTable& table);
void add_order_send(RouteTable& table);
void add_payments(RouteTable& table);
void add_order_adjustments(RouteTable& table);
void add_service_requests(RouteTable& table);

// Every route file, in the order the router declares their routes (public ones first). One per
// line, so that adding a file is one added line.
// clang-format off
inline constexpr std::array kRouteFiles{
    &add_health,
    &add_openapi_json,
    &add_setup,
    &add_sessions,
    &add_staff,
    &add_overrides,
    &add_audit,
    &add_menu,
    &add_photos,
    &add_backups,
    &add_stations,
    &add_floor,
    &add_kitchen,
    &add_printers,
    &add_pairing,
    &add_devices,
    &add_table_devices,
    &add_inventory,
    &add_shifts,
    &add_reports,
    &add_product_page,
    &add_orders,
    &add_plugins,
    &add_online_orders,
    &add_order_send,
    &add_payments,
    &add_order_adjustments,
    &add_service_requests,
};
// clang-format on

// The hub's whole route table.
inline std::shared_ptr<RouteTable> route_table() {
  auto table = std::make_shared<RouteTable>();
  for (const auto add : kRouteFiles) add(*table);
  return table;
}

}  // namespace kelpo::hub::routes
