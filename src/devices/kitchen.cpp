#include "devices/kitchen.hpp"

#include <algorithm>
#include <map>

#include "core/printers/choice.hpp"

namespace kelpo::devices {

KitchenPlan kitchen_routes(const std::vector<core::Printer>& printers,
                           const std::vector<StationPrinters>& stations,
                           const std::vector<SentItem>& items) {
  KitchenPlan plan;
  if (printers.empty()) {
    for (const auto& item : items) plan.unprinted_item_ids.push_back(item.id);
    return plan;
  }
  const auto receipt = core::printers::pick_receipt_printer(printers);
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> entries;
  for (const auto& item : items) {
    const StationPrinters* station = nullptr;
    if (item.station_id) {
      const auto found = std::ranges::find(stations, *item.station_id, &StationPrinters::id);
      if (found != stations.end()) station = &*found;
    }
    std::vector<std::string> targets;
    std::string heading;
    if (station && !station->printer_ids.empty()) {
      for (const auto& p : printers) {
        if (std::ranges::find(station->printer_ids, p.id) != station->printer_ids.end()) {
          targets.push_back(p.id);
        }
      }
      heading = station->name;
    } else {
      if (receipt) {
        targets.push_back(receipt->id);
        heading = station ? station->name : receipt->name;
      }
    }
    if (targets.empty()) plan.unprinted_item_ids.push_back(item.id);
    for (const auto& target : targets) entries[{target, heading}].push_back(item.id);
  }
  for (auto& [key, ids] : entries) {
    const auto printer = std::ranges::find(printers, key.first, &core::Printer::id);
    if (printer == printers.end()) continue;
    plan.routes.push_back({*printer, key.second, std::move(ids)});
  }
  std::ranges::stable_sort(
      plan.routes, {}, [](const KitchenRoute& r) -> const std::string& { return r.printer.name; });
  return plan;
}

std::vector<PrintJob> kitchen_ticket_jobs(const std::vector<KitchenRoute>& routes,
                                          const PrintOrder& order,
                                          const std::vector<std::string>& sent_ids,
                                          const DocumentContext& context, const std::string& time) {
  auto was_sent_now = [&](const std::string& id) {
    return std::ranges::find(sent_ids, id) != sent_ids.end();
  };
  const bool addition = std::ranges::any_of(order.items, [&](const PrintItem& item) {
    return !item.voided_at && item.sent_at && !was_sent_now(item.id);
  });
  std::string order_line =
      text::order_type_label(context.english, order.type, order.table_name, order.covers);
  if (order.customer_name) order_line += " \u00b7 " + *order.customer_name;

  std::vector<PrintJob> jobs;
  for (const auto& route : routes) {
    KitchenTicket ticket{route.station_name,
                         order.number,
                         order_line,
                         time,
                         {},
                         order.staff_name,
                         order.notes,
                         escpos::width_for_paper(route.printer.paper_mm),
                         context.english,
                         addition};
    for (const auto& item : order.items) {
      if (std::ranges::find(route.item_ids, item.id) == route.item_ids.end()) continue;
      TicketItem line{item.name, item.quantity, item.modifiers, {}, {}, item.notes};
      for (const auto& change : item.changes) {
        (change.removed ? line.removed : line.extra)
            .push_back(text::to_lower(change.ingredient_name));
      }
      ticket.items.push_back(std::move(line));
    }
    jobs.push_back(print_job(route.printer, escpos::kitchen_ticket(ticket)));
  }
  return jobs;
}

}  // namespace kelpo::devices
