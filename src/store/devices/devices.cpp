#include "store/devices/devices.hpp"

#include <utility>

#include "store/try.hpp"

namespace kelpo::store::devices {

StoreResult<std::optional<core::Device>> by_token_hash(db::Connection& connection,
                                                       std::string_view token_hash) {
  KELPO_TRY_ASSIGN(auto row,
                   connection.query(kDeviceByTokenHash, token_hash).fetch_optional<DeviceRow>());
  if (!row) return std::nullopt;
  return std::move(*row).record();
}

bool sighting_due(const core::Device& device, const std::optional<std::string>& address,
                  std::int64_t now_ms) {
  if (!device.last_seen_at || *device.last_seen_at < now_ms - kTouchIntervalMs) return true;
  return device.last_ip != address;
}

StoreResult<void> touch(db::WriteTransaction& tx, std::string_view device_id,
                        const std::optional<std::string>& address, std::int64_t now_ms) {
  // The condition lives in the statement too: concurrent sightings cannot undo each other.
  KELPO_TRY(tx.query("UPDATE device SET last_seen_at = ?1, last_ip = COALESCE(?2, last_ip)\n"
                     " WHERE id = ?3\n"
                     "   AND (last_seen_at IS NULL OR last_seen_at < ?4 OR last_ip IS NOT ?2)",
                     now_ms, address, device_id, now_ms - kTouchIntervalMs)
                .execute());
  return {};
}

StoreResult<std::vector<core::Device>> list(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kDeviceList).fetch_all<DeviceRow>());
  std::vector<core::Device> devices;
  devices.reserve(rows.size());
  for (auto& row : rows) devices.push_back(std::move(row).record());
  return devices;
}

StoreResult<std::vector<std::pair<std::string, std::string>>> sighted_addresses(
    db::Connection& connection) {
  KELPO_TRY_ASSIGN(
      auto sightings,
      connection
          .query("SELECT last_ip, id FROM device WHERE revoked_at IS NULL AND last_ip IS NOT NULL")
          .fetch_all([](const db::Row& row) -> db::Result<std::pair<std::string, std::string>> {
            KELPO_TRY_ASSIGN(auto address, row.get_at<std::string>(0));
            KELPO_TRY_ASSIGN(auto id, row.get_at<std::string>(1));
            return std::pair{std::move(address), std::move(id)};
          }));
  return sightings;
}

StoreResult<std::optional<core::Device>> get(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kDeviceById, id).fetch_optional<DeviceRow>());
  if (!row) return std::nullopt;
  return std::move(*row).record();
}

StoreResult<std::vector<core::TableChoice>> table_choices(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto choices,
                   connection
                       .query("SELECT t.id, t.name, COALESCE(a.name, '') AS area_name\n"
                              "  FROM dining_table t\n"
                              "  LEFT JOIN area a ON a.id = t.area_id AND a.archived_at IS NULL\n"
                              " WHERE t.archived_at IS NULL\n"
                              " ORDER BY t.sort, t.name")
                       .fetch_all([](const db::Row& row) -> db::Result<core::TableChoice> {
                         core::TableChoice choice;
                         KELPO_TRY_ASSIGN(choice.id, row.get<std::string>("id"));
                         KELPO_TRY_ASSIGN(choice.name, row.get<std::string>("name"));
                         KELPO_TRY_ASSIGN(choice.area_name, row.get<std::string>("area_name"));
                         return choice;
                       }));
  return choices;
}

}  // namespace kelpo::store::devices
