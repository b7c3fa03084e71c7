#include "store/devices/printers.hpp"

#include <algorithm>
#include "core/id.hpp"
#include "core/json/value.hpp"
#include "core/printers/choice.hpp"
#include "core/stored_enum.hpp"
#include "core/time_zone.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/rows/devices.hpp"
#include "store/settings.hpp"
#include "store/try.hpp"

namespace kelpo::store::printers {
namespace {

constexpr std::string_view kColumns =
    "SELECT id, name, kind, address, paper_mm, is_receipt, opens_drawer FROM printer";

StoreResult<std::vector<std::string>> station_ids(db::Connection& connection, std::string_view id) {
  std::vector<std::string> ids;
  KELPO_TRY(
      connection
          .query(
              "SELECT sp.station_id FROM station_printer sp JOIN station s ON s.id = "
              "sp.station_id\n"
              "         WHERE sp.printer_id = ? AND s.archived_at IS NULL ORDER BY s.sort, s.name",
              id)
          .for_each([&](const db::Row& row) -> db::Result<void> {
            KELPO_TRY_ASSIGN(auto station, row.get<std::string>("station_id"));
            ids.push_back(std::move(station));
            return {};
          }));
  return ids;
}

StoreResult<void> with_stations(db::Connection& connection, core::Printer& printer) {
  KELPO_TRY_ASSIGN(printer.station_ids, station_ids(connection, printer.id));
  return {};
}

StoreResult<void> clear_other_flags(db::WriteTransaction& tx, std::string_view id, bool receipt,
                                    bool drawer) {
  if (receipt) KELPO_TRY(tx.query("UPDATE printer SET is_receipt = 0 WHERE id != ?", id).execute());
  if (drawer)
    KELPO_TRY(tx.query("UPDATE printer SET opens_drawer = 0 WHERE id != ?", id).execute());
  return {};
}

}  // namespace

StoreResult<std::vector<core::Printer>> list(db::Connection& connection) {
  const std::string sql =
      std::string(kColumns) + " WHERE archived_at IS NULL ORDER BY is_receipt DESC, name";
  KELPO_TRY_ASSIGN(auto rows, connection.query(sql).fetch_all<PrinterRow>());
  std::vector<core::Printer> printers;
  printers.reserve(rows.size());
  for (auto& row : rows) printers.push_back(std::move(row).record());
  for (auto& p : printers) KELPO_TRY(with_stations(connection, p));
  return printers;
}

StoreResult<std::optional<core::Printer>> get(db::Connection& connection, std::string_view id) {
  const std::string sql = std::string(kColumns) + " WHERE id = ? AND archived_at IS NULL";
  KELPO_TRY_ASSIGN(auto row, connection.query(sql, id).fetch_optional<PrinterRow>());
  std::optional<core::Printer> printer;
  if (row) printer = std::move(*row).record();
  if (printer) KELPO_TRY(with_stations(connection, *printer));
  return printer;
}

StoreResult<core::Printer> create(db::WriteTransaction& tx, const core::PrinterInput& input,
                                  std::string_view staff_id, std::int64_t now_ms) {
  const std::string id = core::id::new_id();
  KELPO_TRY_ASSIGN(auto live, list(tx));
  const bool receipt = input.is_receipt || std::ranges::none_of(live, &core::Printer::is_receipt);
  KELPO_TRY(tx.query("INSERT INTO printer (id, name, kind, address, paper_mm, is_receipt, "
                     "opens_drawer, created_at, updated_at)\n"
                     "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     id, input.name, core::json::to_text(input.kind), input.address, input.paper_mm,
                     receipt, input.opens_drawer, now_ms, now_ms)
                .execute());
  KELPO_TRY(clear_other_flags(tx, id, receipt, input.opens_drawer));
  KELPO_TRY(events::append_change(tx, EventType::PrinterUpdated, id, staff_id));
  KELPO_TRY_ASSIGN(auto created, get(tx, id));
  if (!created) return std::unexpected(StoreError(db::Error::row_not_found()));
  return *created;
}

StoreResult<std::optional<core::Printer>> update(db::WriteTransaction& tx, std::string_view id,
                                                 const core::PrinterInput& input,
                                                 std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto changed,
                   tx.query("UPDATE printer SET name = ?, kind = ?, address = ?, paper_mm = ?, "
                            "is_receipt = ?,\n            opens_drawer = ?, updated_at = ?\n"
                            "         WHERE id = ? AND archived_at IS NULL",
                            input.name, core::json::to_text(input.kind), input.address,
                            input.paper_mm, input.is_receipt, input.opens_drawer, now_ms, id)
                       .execute());
  if (changed == 0) return std::optional<core::Printer>();
  KELPO_TRY(clear_other_flags(tx, id, input.is_receipt, input.opens_drawer));
  KELPO_TRY(events::append_change(tx, EventType::PrinterUpdated, id, staff_id));
  return get(tx, id);
}

StoreResult<bool> archive(db::WriteTransaction& tx, std::string_view id, std::string_view staff_id,
                          std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto changed,
                   tx.query("UPDATE printer SET archived_at = ?, is_receipt = 0, opens_drawer = 0\n"
                            "         WHERE id = ? AND archived_at IS NULL",
                            now_ms, id)
                       .execute());
  if (changed == 0) return false;
  KELPO_TRY(tx.query("DELETE FROM station_printer WHERE printer_id = ?", id).execute());
  KELPO_TRY(events::append_change(tx, EventType::PrinterUpdated, id, staff_id));
  return true;
}

StoreResult<std::optional<core::Printer>> receipt_printer(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto live, list(connection));
  return core::printers::pick_receipt_printer(live);
}

StoreResult<std::optional<core::Printer>> drawer_printer(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto live, list(connection));
  return core::printers::pick_drawer_printer(live);
}

StoreResult<std::string> local_time_text(db::Connection& connection, std::int64_t ms,
                                         bool with_date) {
  KELPO_TRY_ASSIGN(
      auto zone,
      connection.query("SELECT timezone FROM location").fetch_optional_scalar<std::string>());
  return core::time_zone::local_time_text(zone.value_or("UTC"), ms, with_date);
}

StoreResult<void> mark_bill_printed(db::WriteTransaction& tx, std::string_view order_id,
                                    std::int64_t now_ms) {
  // The status is named in the statement itself, so an order paid since it was read is never
  // marked.
  KELPO_TRY(tx.query("UPDATE orders SET bill_printed_at = ? WHERE id = ? AND status = 'open'",
                     now_ms, order_id)
                .execute());
  return {};
}

StoreResult<void> set_receipt_settings(db::WriteTransaction& tx,
                                       const core::ReceiptSettings& settings,
                                       std::string_view staff_id) {
  const core::json::Json value = core::json::to_json(settings);
  KELPO_TRY(settings::set(tx, settings::kReceipt, value));
  KELPO_TRY(events::append(tx, {.type = EventType::SettingsUpdated,
                                .entity_id = settings::kReceipt,
                                .payload = value,
                                .staff_id = staff_id}));
  return {};
}

}  // namespace kelpo::store::printers
