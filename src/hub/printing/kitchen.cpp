#include "hub/printing/kitchen.hpp"

#include "devices/documents.hpp"
#include "devices/order.hpp"
#include "devices/text.hpp"
#include "store/devices/printers.hpp"
#include "store/kitchen/stations.hpp"
#include "store/setup.hpp"
#include "store/try.hpp"

namespace kelpo::hub::printing {

store::StoreResult<devices::KitchenPlan> kitchen_routes(store::db::Connection& connection,
                                                        std::span<const std::string> item_ids) {
  KELPO_TRY_ASSIGN(const auto printers, store::printers::list(connection));
  // With no printer at all the restaurant works from its screens: nothing to print or report.
  if (printers.empty()) return devices::KitchenPlan{};
  KELPO_TRY_ASSIGN(const auto stations, store::stations::list(connection));
  std::vector<devices::StationPrinters> areas;
  areas.reserve(stations.size());
  for (const core::Station& station : stations) {
    areas.push_back({station.id, station.name, station.printer_ids});
  }
  std::vector<devices::SentItem> items;
  items.reserve(item_ids.size());
  for (const std::string& id : item_ids) {
    KELPO_TRY_ASSIGN(const auto station,
                     connection.query("SELECT station_id FROM order_item WHERE id = ?", id)
                         .fetch_optional_scalar<std::optional<std::string>>());
    items.push_back({id, station ? *station : std::nullopt});
  }
  return devices::kitchen_routes(printers, areas, items);
}

store::StoreResult<KitchenJobs> kitchen_jobs(store::db::Connection& connection,
                                             const core::Order& order,
                                             std::span<const std::string> sent_ids,
                                             std::int64_t now_ms) {
  KitchenJobs out;
  if (sent_ids.empty()) return out;
  KELPO_TRY_ASSIGN(auto plan, kitchen_routes(connection, sent_ids));
  out.unprinted_item_ids = std::move(plan.unprinted_item_ids);
  if (plan.routes.empty()) return out;
  KELPO_TRY_ASSIGN(const auto location, store::setup::location(connection));
  devices::DocumentContext context;
  if (location) context.english = devices::text::is_english(location->locale);
  KELPO_TRY_ASSIGN(const std::string time,
                   store::printers::local_time_text(connection, now_ms, false));
  const std::vector<std::string> sent(sent_ids.begin(), sent_ids.end());
  out.jobs = devices::kitchen_ticket_jobs(plan.routes, devices::to_print_order(order), sent,
                                          context, time);
  return out;
}

}  // namespace kelpo::hub::printing
