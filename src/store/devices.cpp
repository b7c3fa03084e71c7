#include "store/devices.hpp"

#include "store/try.hpp"

namespace kelpo::store::devices {

StoreResult<std::optional<DeviceRow>> by_token_hash(db::Connection& connection,
                                                    std::string_view token_hash) {
  KELPO_TRY_ASSIGN(auto row,
                   connection.query(kDeviceByTokenHash, token_hash).fetch_optional<DeviceRow>());
  return row;
}

StoreResult<void> touch(db::Connection& connection, std::string_view device_id,
                        const std::optional<std::string>& address, std::int64_t now_ms) {
  // The condition lives in the statement: a device calling from the same address costs a read
  // only, and concurrent sightings cannot undo each other.
  KELPO_TRY(connection
                .query("UPDATE device SET last_seen_at = ?1, last_ip = COALESCE(?2, last_ip)\n"
                       " WHERE id = ?3\n"
                       "   AND (last_seen_at IS NULL OR last_seen_at < ?4 OR last_ip IS NOT ?2)",
                       now_ms, address, device_id, now_ms - kTouchIntervalMs)
                .execute());
  return {};
}

}  // namespace kelpo::store::devices
