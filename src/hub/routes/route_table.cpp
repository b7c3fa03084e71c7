#include "hub/routes/route_table.hpp"

#include <array>

#include "hub/routes/audit.hpp"
#include "hub/routes/backups.hpp"
#include "hub/routes/devices.hpp"
#include "hub/routes/floor.hpp"
#include "hub/routes/health.hpp"
#include "hub/routes/inventory.hpp"
#include "hub/routes/kitchen.hpp"
#include "hub/routes/menu.hpp"
#include "hub/routes/online_orders.hpp"
#include "hub/routes/openapi_json.hpp"
#include "hub/routes/order_adjustments.hpp"
#include "hub/routes/order_send.hpp"
#include "hub/routes/orders.hpp"
#include "hub/routes/overrides.hpp"
#include "hub/routes/pairing.hpp"
#include "hub/routes/payments.hpp"
#include "hub/routes/photos.hpp"
#include "hub/routes/plugins.hpp"
#include "hub/routes/printers.hpp"
#include "hub/routes/product_page.hpp"
#include "hub/routes/reports.hpp"
#include "hub/routes/service_requests.hpp"
#include "hub/routes/sessions.hpp"
#include "hub/routes/setup.hpp"
#include "hub/routes/shifts.hpp"
#include "hub/routes/staff.hpp"
#include "hub/routes/stations.hpp"
#include "hub/routes/table_devices.hpp"

namespace kelpo::hub::routes {
namespace {

// Every route file, in the order the router declares their routes (public ones first). One per
// line, so that adding a file is one added line (and one include above).
// clang-format off
constexpr std::array kRouteFiles{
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

}  // namespace

std::shared_ptr<RouteTable> route_table() {
  auto table = std::make_shared<RouteTable>();
  for (const auto add : kRouteFiles) add(*table);
  return table;
}

}  // namespace kelpo::hub::routes
