#include "store/kitchen/station_upgrade.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/id.hpp"
#include "store/kitchen/stations.hpp"
#include "store/setup.hpp"
#include "store/try.hpp"

namespace kelpo::store::stations {
namespace {

struct Route {
  std::string category_id;
  std::string printer_id;
  std::string printer_name;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("category_id", r.category_id);
    visit("id", r.printer_id);
    visit("name", r.printer_name);
  }
};

struct Group {
  std::string category_id;
  std::vector<std::string> printer_ids;
  std::vector<std::string> printer_names;
};

// Routes grouped by category, groups in order of first appearance, printers in row order.
std::vector<Group> group_by_category(std::vector<Route> routes) {
  std::vector<Group> groups;
  for (auto& route : routes) {
    Group* group = nullptr;
    for (auto& g : groups) {
      if (g.category_id == route.category_id) group = &g;
    }
    if (group == nullptr) group = &groups.emplace_back(Group{route.category_id, {}, {}});
    group->printer_ids.push_back(std::move(route.printer_id));
    group->printer_names.push_back(std::move(route.printer_name));
  }
  return groups;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += " + ";
    out += name;
  }
  return out;
}

}  // namespace

StoreResult<void> upgrade(db::WriteTransaction& conn) {
  KELPO_TRY_ASSIGN(const std::int64_t stations,
                   conn.query("SELECT COUNT(*) FROM station").fetch_scalar<std::int64_t>());
  if (stations >= 1) return {};
  KELPO_TRY_ASSIGN(const auto location, setup::location(conn));
  if (!location) return {};

  KELPO_TRY(create(conn, "General", true, core::WhenClosed::Reroute, core::id::now_ms()));

  KELPO_TRY_ASSIGN(auto routes,
                   conn.query("SELECT cp.category_id, p.id, p.name FROM category_printer cp\n"
                              "JOIN printer p ON p.id = cp.printer_id\n"
                              "JOIN category c ON c.id = cp.category_id\n"
                              "WHERE p.archived_at IS NULL AND c.archived_at IS NULL\n"
                              "ORDER BY c.sort, c.name, p.name")
                       .fetch_all<Route>());

  std::vector<std::pair<std::vector<std::string>, std::string>> made;  // printer ids -> station
  for (const Group& group : group_by_category(std::move(routes))) {
    std::string station_id;
    for (const auto& [key, id] : made) {
      if (key == group.printer_ids) station_id = id;
    }
    if (station_id.empty()) {
      KELPO_TRY_ASSIGN(station_id, create(conn, joined(group.printer_names), false,
                                          core::WhenClosed::Reroute, core::id::now_ms()));
      for (const auto& printer_id : group.printer_ids) {
        KELPO_TRY(conn.query("INSERT INTO station_printer (station_id, printer_id) VALUES (?, ?)",
                             station_id, printer_id)
                      .execute());
      }
      made.emplace_back(group.printer_ids, station_id);
    }
    KELPO_TRY(
        conn.query("UPDATE category SET station_id = ? WHERE id = ?", station_id, group.category_id)
            .execute());
  }
  KELPO_TRY(conn.query("DELETE FROM category_printer").execute());
  return {};
}

}  // namespace kelpo::store::stations
