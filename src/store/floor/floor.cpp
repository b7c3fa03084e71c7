#include "store/floor/floor.hpp"
#include "store/db/table.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "core/id.hpp"
#include "core/json/record.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/floor/floor_orders.hpp"
#include "store/rows/floor.hpp"
#include "store/try.hpp"

namespace kelpo::store::floor {
namespace {

// The payload of `table.joined`: the table that joined, its host and every table that now
// points at the host.
struct TableJoined {
  std::string id;
  std::string joined_to;
  std::vector<std::string> table_ids;
};

constexpr auto describe(core::json::For<TableJoined>) {
  using core::json::field;
  return core::json::record<TableJoined>("TableJoined", field("id", &TableJoined::id),
                                         field("joinedTo", &TableJoined::joined_to),
                                         field("tableIds", &TableJoined::table_ids));
}

FloorError not_found(std::string what) {
  return FloorError(FloorError::Kind::not_found, std::move(what));
}

StoreResult<std::vector<core::Table>> tables(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kTableList).fetch_all<TableRow>());
  std::vector<core::Table> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row).record());
  return out;
}

FloorResult<core::Table> must_table(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto found, table(connection, id));
  if (!found) return std::unexpected(not_found("table"));
  return std::move(*found);
}

db::Result<std::string> first_text(const db::Row& row) { return row.get_at<std::string>(0); }

}  // namespace

StoreResult<core::Floor> plan(db::Connection& connection) {
  core::Floor floor;
  KELPO_TRY_ASSIGN(floor.areas,
                   connection
                       .query("SELECT id, name, sort FROM area WHERE archived_at IS NULL "
                              "ORDER BY sort, name")
                       .fetch_all([](const db::Row& row) -> db::Result<core::Area> {
                         core::Area area;
                         return db::RowReader(row)
                             .field("id", area.id)
                             .field("name", area.name)
                             .field("sort", area.sort)
                             .finish(std::move(area));
                       }));
  KELPO_TRY_ASSIGN(floor.tables, tables(connection));
  return floor;
}

StoreResult<std::optional<core::Table>> table(db::Connection& connection, std::string_view id) {
  // The same statement as the plan, so one table never reads differently from the plan.
  KELPO_TRY_ASSIGN(auto all, tables(connection));
  for (auto& t : all) {
    if (t.id == id) return std::optional<core::Table>(std::move(t));
  }
  return std::optional<core::Table>();
}

FloorResult<void> require_area(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto found,
                   connection.query("SELECT 1 FROM area WHERE id = ? AND archived_at IS NULL", id)
                       .fetch_optional_scalar<std::int64_t>());
  if (!found) return std::unexpected(not_found("area"));
  return {};
}

StoreResult<bool> table_exists(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(
      auto found,
      connection.query("SELECT 1 FROM dining_table WHERE id = ? AND archived_at IS NULL", id)
          .fetch_optional_scalar<std::int64_t>());
  return found.has_value();
}

FloorResult<core::Area> create_area(db::WriteTransaction& tx, std::string_view staff_id,
                                    const core::AreaInput& input) {
  std::int64_t sort = 0;
  if (input.sort) {
    sort = *input.sort;
  } else {
    KELPO_TRY_ASSIGN(sort, db::next_sort(tx, db::SortedList::areas));
  }
  core::Area area{core::id::new_id(), input.name, sort};
  KELPO_TRY(
      tx.query("INSERT INTO area (id, name, sort) VALUES (?, ?, ?)", area.id, area.name, area.sort)
          .execute());
  KELPO_TRY(events::append_change(tx, EventType::AreaCreated, area.id, staff_id));
  return area;
}

FloorResult<core::Area> update_area(db::WriteTransaction& tx, std::string_view staff_id,
                                    std::string_view id, const core::AreaInput& input) {
  KELPO_TRY_ASSIGN(auto current,
                   tx.query("SELECT sort FROM area WHERE id = ? AND archived_at IS NULL", id)
                       .fetch_optional_scalar<std::int64_t>());
  if (!current) return std::unexpected(not_found("area"));
  core::Area area{std::string(id), input.name, input.sort.value_or(*current)};
  KELPO_TRY(tx.query("UPDATE area SET name = ?, sort = ? WHERE id = ?", area.name, area.sort, id)
                .execute());
  KELPO_TRY(events::append_change(tx, EventType::AreaUpdated, id, staff_id));
  return area;
}

FloorResult<void> archive_area(db::WriteTransaction& tx, std::string_view staff_id,
                               std::string_view id, std::int64_t now_ms) {
  KELPO_TRY(require_area(tx, id));
  KELPO_TRY_ASSIGN(const std::int64_t live,
                   tx.query("SELECT COUNT(*) FROM dining_table WHERE area_id = ? AND "
                            "archived_at IS NULL",
                            id)
                       .fetch_scalar<std::int64_t>());
  if (live > 0) return std::unexpected(FloorError(FloorError::Kind::area_not_empty));
  KELPO_TRY(tx.query("UPDATE area SET archived_at = ? WHERE id = ?", now_ms, id).execute());
  KELPO_TRY(events::append_change(tx, EventType::AreaArchived, id, staff_id));
  return {};
}

FloorResult<core::Table> create_table(db::WriteTransaction& tx, std::string_view staff_id,
                                      const core::TableInput& input) {
  KELPO_TRY(require_area(tx, input.area_id));
  std::int64_t sort = 0;
  if (input.sort) {
    sort = *input.sort;
  } else {
    KELPO_TRY_ASSIGN(sort, db::next_sort(tx, db::SortedWithin::tables_of_area, input.area_id));
  }
  const std::string id = core::id::new_id();
  KELPO_TRY(tx.query("INSERT INTO dining_table (id, area_id, name, seats, sort) "
                     "VALUES (?, ?, ?, ?, ?)",
                     id, input.area_id, input.name, input.seats, sort)
                .execute());
  KELPO_TRY(events::append_change(tx, EventType::TableCreated, id, staff_id));
  return must_table(tx, id);
}

FloorResult<core::Table> update_table(db::WriteTransaction& tx, std::string_view staff_id,
                                      std::string_view id, const core::TableInput& input) {
  KELPO_TRY_ASSIGN(const core::Table before, must_table(tx, id));
  KELPO_TRY(require_area(tx, input.area_id));
  KELPO_TRY(tx.query("UPDATE dining_table SET area_id = ?, name = ?, seats = ?, sort = ? "
                     "WHERE id = ?",
                     input.area_id, input.name, input.seats, input.sort.value_or(before.sort), id)
                .execute());
  KELPO_TRY(events::append_change(tx, EventType::TableUpdated, id, staff_id));
  return must_table(tx, id);
}

FloorResult<void> archive_table(db::WriteTransaction& tx, std::string_view staff_id,
                                std::string_view id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const core::Table table, must_table(tx, id));
  if (table.open_order_id) return std::unexpected(FloorError(FloorError::Kind::table_in_use));
  KELPO_TRY(tx.query("UPDATE dining_table SET joined_to = NULL WHERE id = ?1 OR joined_to = ?1", id)
                .execute());
  KELPO_TRY(tx.query("UPDATE dining_table SET archived_at = ? WHERE id = ?", now_ms, id).execute());
  KELPO_TRY(events::append_change(tx, EventType::TableArchived, id, staff_id));
  return {};
}

FloorResult<core::Table> join_tables(db::WriteTransaction& tx, std::string_view host_id,
                                     std::string_view joining_id,
                                     std::optional<std::string_view> staff_id,
                                     std::int64_t now_ms) {
  if (host_id == joining_id) return std::unexpected(FloorError(FloorError::Kind::same_table));
  KELPO_TRY_ASSIGN(const core::Table host, must_table(tx, host_id));
  KELPO_TRY_ASSIGN(const core::Table joining, must_table(tx, joining_id));
  if (host.joined_to || joining.joined_to) {
    return std::unexpected(FloorError(FloorError::Kind::table_already_joined));
  }

  if (joining.open_order_id) {
    if (host.open_order_id) {
      KELPO_TRY(orders::merge(tx, *host.open_order_id, *joining.open_order_id, staff_id, now_ms));
    } else {
      KELPO_TRY(orders::move_to_table(tx, *joining.open_order_id, host_id, staff_id, now_ms));
    }
  }

  KELPO_TRY_ASSIGN(auto repointed, tx.query("UPDATE dining_table SET joined_to = ?1 "
                                            "WHERE id = ?2 OR joined_to = ?2 RETURNING id",
                                            host_id, joining_id)
                                       .fetch_all(first_text));
  // The joining table's own guests move with it; devices drawing the floor must learn of every
  // table that now points at the host, not only the one named in the request.
  std::ranges::sort(repointed);
  KELPO_TRY(events::append(tx, {.type = EventType::TableJoined,
                                .entity_id = joining_id,
                                .payload = TableJoined{.id = std::string(joining_id),
                                                       .joined_to = std::string(host_id),
                                                       .table_ids = std::move(repointed)},
                                .staff_id = staff_id}));
  return must_table(tx, host_id);
}

FloorResult<void> split_table(db::WriteTransaction& tx, std::string_view id,
                              std::optional<std::string_view> staff_id) {
  KELPO_TRY(must_table(tx, id));
  KELPO_TRY_ASSIGN(const std::uint64_t released,
                   tx.query("UPDATE dining_table SET joined_to = NULL "
                            "WHERE (id = ?1 AND joined_to IS NOT NULL) OR joined_to = ?1",
                            id)
                       .execute());
  if (released == 0) return std::unexpected(FloorError(FloorError::Kind::table_not_joined));
  KELPO_TRY(events::append_change(tx, EventType::TableSplit, id, staff_id));
  return {};
}

}  // namespace kelpo::store::floor
