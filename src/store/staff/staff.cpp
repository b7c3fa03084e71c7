#include "store/staff/staff.hpp"

#include "core/json/writer.hpp"
#include "core/stored_enum.hpp"
#include "core/text.hpp"
#include "store/rows/staff.hpp"
#include "store/try.hpp"

namespace kelpo::store::staff {
namespace {

constexpr std::string_view kSelectStaff =
    "SELECT s.id, s.name, s.role, s.active, s.station_id, st.name AS station_name,\n"
    "       s.created_at, s.updated_at\n"
    "  FROM staff s LEFT JOIN station st ON st.id = s.station_id\n";

const std::string kList = std::string(kSelectStaff) +
                          " WHERE s.archived_at IS NULL\n"
                          " ORDER BY CASE s.role WHEN 'owner' THEN 0 WHEN 'manager' THEN 1 "
                          "ELSE 2 END, s.name COLLATE NOCASE";

const std::string kGet = std::string(kSelectStaff) + " WHERE s.id = ? AND s.archived_at IS NULL";

constexpr std::string_view kPinHash =
    "SELECT pin_hash FROM staff WHERE id = ? AND active = 1 AND archived_at IS NULL";

std::vector<core::Staff> records(std::vector<StaffRow> rows) {
  std::vector<core::Staff> members;
  members.reserve(rows.size());
  for (auto& row : rows) members.push_back(std::move(row).record());
  return members;
}

}  // namespace

StoreResult<std::vector<core::Staff>> list_staff(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kList).fetch_all<StaffRow>());
  return records(std::move(rows));
}

StoreResult<std::optional<core::Staff>> get_staff(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kGet, id).fetch_optional<StaffRow>());
  if (!row) return std::nullopt;
  return std::move(*row).record();
}

StoreResult<std::optional<std::string>> pin_hash(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto hash, connection.query(kPinHash, id).fetch_optional_scalar<std::string>());
  return hash;
}

StoreResult<std::map<std::string, int>> pin_lengths(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection
                                  .query("SELECT id, pin_length FROM staff"
                                         " WHERE pin_length IS NOT NULL AND archived_at IS NULL")
                                  .fetch_all<PinLengthRow>());
  std::map<std::string, int> lengths;
  for (auto& row : rows) lengths.emplace(std::move(row.id), static_cast<int>(row.pin_length));
  return lengths;
}

StoreResult<void> set_pin_length(db::WriteTransaction& connection, std::string_view id,
                                 std::string_view pin) {
  const std::size_t count = core::text::scalar_count(pin);
  if (count < 4 || count > 6) return {};
  KELPO_TRY(connection.query("UPDATE staff SET pin_length = ? WHERE id = ?", count, id).execute());
  return {};
}

StoreResult<std::int64_t> count_active_owners(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto count, connection
                                   .query("SELECT COUNT(*) FROM staff WHERE role = 'owner'"
                                          " AND active = 1 AND archived_at IS NULL")
                                   .fetch_scalar<std::int64_t>());
  return count;
}

StoreResult<void> revoke_sessions(db::WriteTransaction& connection, std::string_view id,
                                  std::int64_t now_ms) {
  KELPO_TRY(connection
                .query("UPDATE staff_session SET revoked_at = ?"
                       " WHERE staff_id = ? AND revoked_at IS NULL",
                       now_ms, id)
                .execute());
  return {};
}

StoreResult<bool> station_exists(db::Connection& connection, std::string_view station_id) {
  KELPO_TRY_ASSIGN(
      auto found,
      connection.query("SELECT 1 FROM station WHERE id = ? AND archived_at IS NULL", station_id)
          .fetch_optional_scalar<std::int64_t>());
  return found.has_value();
}

}  // namespace kelpo::store::staff
