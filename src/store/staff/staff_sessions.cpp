#include "store/staff/staff_sessions.hpp"

#include "core/id.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "store/audit.hpp"
#include "store/rows/staff.hpp"
#include "store/staff/staff.hpp"
#include "store/try.hpp"

namespace kelpo::store::staff {
namespace {

// `device_id IS ?3` matches NULL with NULL, so a session opened on the hub's own interface
// is honoured only there.
constexpr std::string_view kBySessionToken =
    "SELECT s.id, s.name, s.role, s.active, s.station_id, st.name AS station_name,\n"
    "       s.created_at, s.updated_at, ss.screen\n"
    "  FROM staff_session ss JOIN staff s ON s.id = ss.staff_id\n"
    "  LEFT JOIN station st ON st.id = s.station_id\n"
    " WHERE ss.token_hash = ?1 AND ss.revoked_at IS NULL AND ss.expires_at > ?2\n"
    "   AND ss.device_id IS ?3\n"
    "   AND s.active = 1 AND s.archived_at IS NULL";

// The member's eight columns and whether the session is a station screen's.
struct SessionStaffRow {
  StaffRow member;
  bool screen = false;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    StaffRow::visit_fields(r.member, visit);
    visit("screen", r.screen);
  }
};

// What the audit row of a station screen's session carries.
struct ScreenOpened {
  std::optional<std::string> station_id;
};
constexpr auto describe(core::json::For<ScreenOpened>) {
  return core::json::record<ScreenOpened>(
      "ScreenOpened", core::json::field("stationId", &ScreenOpened::station_id));
}

}  // namespace

StoreResult<std::optional<SessionStaff>> by_session_token(db::Connection& connection,
                                                          std::string_view token_hash,
                                                          std::optional<std::string_view> device_id,
                                                          std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kBySessionToken, token_hash, now_ms, device_id)
                                 .fetch_optional<SessionStaffRow>());
  if (!row) return std::nullopt;
  return SessionStaff{std::move(row->member).record(), row->screen};
}

StoreResult<void> insert_session(db::WriteTransaction& connection, std::string_view token_hash,
                                 std::string_view staff_id, std::int64_t expires_at,
                                 const SessionOrigin& origin, std::int64_t now_ms) {
  KELPO_TRY(connection
                .query("INSERT INTO staff_session"
                       " (id, token_hash, staff_id, created_at, expires_at, device_id, screen)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)",
                       core::id::new_id(), token_hash, staff_id, now_ms, expires_at,
                       origin.device_id, origin.screen_only)
                .execute());
  return {};
}

StoreResult<void> insert_screen_session(db::WriteTransaction& tx, std::string_view token_hash,
                                        std::string_view staff_id, std::int64_t expires_at,
                                        std::optional<std::string> device_id,
                                        std::optional<std::string_view> station_id,
                                        std::int64_t now_ms) {
  KELPO_TRY(insert_session(tx, token_hash, staff_id, expires_at,
                           {.device_id = std::move(device_id), .screen_only = true}, now_ms));
  const ScreenOpened details{.station_id = station_id ? std::optional<std::string>(*station_id)
                                                      : std::nullopt};
  KELPO_TRY(audit::record(tx,
                          {.action = "session.screen_opened",
                           .staff_id = staff_id,
                           .entity = "station",
                           .entity_id = station_id,
                           .details = core::json::to_json(details)},
                          now_ms));
  return {};
}

StoreResult<void> revoke_session(db::WriteTransaction& tx, std::string_view token_hash,
                                 std::int64_t now_ms) {
  KELPO_TRY(tx.query("UPDATE staff_session SET revoked_at = ?"
                     " WHERE token_hash = ? AND revoked_at IS NULL",
                     now_ms, token_hash)
                .execute());
  return {};
}

}  // namespace kelpo::store::staff
