#pragma once

#include <array>
#include <memory>

#include "hub/api/router.hpp"

// Each route file adds its routes, with their access, handlers and API operations, to the table.
namespace kelpo::hub::routes {

// GET /health (getHealth).
void add_health(RouteTable& table);
// GET /openapi.json: the document generated from the route table itself, rebuilt on every call.
void add_openapi_json(RouteTable& table);
// GET /setup (getSetup) and POST /setup (completeSetup): the first-run setup, once.
void add_setup(RouteTable& table);
// GET /staff/directory, POST /sessions, POST /sessions/screen, GET and DELETE /sessions/current.
void add_sessions(RouteTable& table);
// GET and POST /staff, PATCH and DELETE /staff/{id}.
void add_staff(RouteTable& table);
// POST /overrides.
void add_overrides(RouteTable& table);
// GET /audit.
void add_audit(RouteTable& table);
// GET /menu; POST /categories, /products, /tax-rates; PATCH and DELETE of each by id.
void add_menu(RouteTable& table);
// GET, PUT and DELETE /products/{id}/photo.
void add_photos(RouteTable& table);
// GET and POST /backups, PUT /settings/backup, POST /backups/restore.
void add_backups(RouteTable& table);
// GET and POST /stations, PATCH and DELETE /stations/{id}, POST /stations/{id}/open and /close.
void add_stations(RouteTable& table);
// GET /floor; POST /areas, PATCH and DELETE /areas/{id}; POST /tables, PATCH and DELETE
// /tables/{id}; POST /tables/{id}/join and /tables/{id}/split.
void add_floor(RouteTable& table);
// GET /kitchen and POST /kitchen/items.
void add_kitchen(RouteTable& table);
// The printers, their status and test page, the Bluetooth scan, the receipt settings and the
// cash drawer.
void add_printers(RouteTable& table);
// POST /pair: a new device trades the code on show for its token (public).
void add_pairing(RouteTable& table);
// POST and DELETE /devices/pairing-code, GET /devices, GET /devices/me, PATCH and DELETE
// /devices/{id}.
void add_devices(RouteTable& table);
// POST /devices/me/manager-pin, POST /devices/me/unpair, PATCH /devices/me: a manager at a tablet.
void add_table_devices(RouteTable& table);
// Ingredients, their categories, purchases, counts, waste, movements and inventory settings.
void add_inventory(RouteTable& table);
// Shifts: open, current, list, cash movements, the X/Z report, close and print.
void add_shifts(RouteTable& table);
// Sales reports: the period report, the CSV export, the dashboard.
void add_reports(RouteTable& table);
// GET and PUT /products/{id}/page, POST /products/page, POST /products/{id}/duplicate.
void add_product_page(RouteTable& table);
// POST /orders/quote, GET and POST /orders, GET and PUT /orders/{id}, POST /orders/{id}/merge.
void add_orders(RouteTable& table);
// GET /plugins, PATCH /plugins/{id}, POST and DELETE /plugins/{id}/connect, POST
// /plugins/{id}/disconnect.
void add_plugins(RouteTable& table);
// GET /online-orders and POST /online-orders/{id}/reject.
void add_online_orders(RouteTable& table);
// POST /orders/{id}/send: an order's new lines to the kitchen, with the stock gate and tickets.
void add_order_send(RouteTable& table);
// POST /orders/{id}/payments and POST /payments/{id}/refunds.
void add_payments(RouteTable& table);
// POST /orders/{id}/discounts, /orders/{id}/items/{itemId}/void and /orders/{id}/void.
void add_order_adjustments(RouteTable& table);
// POST and GET /service-requests, POST /service-requests/{id}/accept and /dismiss.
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
