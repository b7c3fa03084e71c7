#include "store/staff/staff_changes.hpp"

#include "core/enums.hpp"
#include "core/id.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/json/writer.hpp"
#include "store/audit.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/staff/staff.hpp"
#include "store/try.hpp"

namespace kelpo::store::staff {
namespace {

using Kind = StaffError::Kind;
using core::json::Json;

// The audit row of a change to the member `member_id`, made by `actor`.
StoreResult<void> audit_change(db::WriteTransaction& tx, std::string_view action,
                               std::string_view member_id, const Actor& actor, Json details,
                               std::int64_t now_ms) {
  return audit::record(tx,
                       {.action = action,
                        .staff_id = actor.id,
                        .entity = "staff",
                        .entity_id = member_id,
                        .details = std::move(details)},
                       now_ms);
}

StaffResult<void> check_station(db::Connection& tx, const std::optional<std::string>& station) {
  if (!station) return {};
  KELPO_TRY_ASSIGN(bool exists, station_exists(tx, *station));
  if (!exists) return std::unexpected(Kind::unknown_station);
  return {};
}

StaffResult<core::Staff> read_back(db::Connection& tx, std::string_view id) {
  KELPO_TRY_ASSIGN(auto member, get_staff(tx, id));
  if (!member) return std::unexpected(Kind::not_found);
  return std::move(*member);
}

// Whether the change takes an active owner away (role changed or deactivated, or archived).
bool removes_active_owner(const core::Staff& before, core::Role role_after, bool active_after) {
  const bool was = before.role == core::Role::Owner && before.active;
  const bool is = role_after == core::Role::Owner && active_after;
  return was && !is;
}

StaffResult<void> check_last_owner(db::Connection& tx) {
  KELPO_TRY_ASSIGN(auto owners, count_active_owners(tx));
  if (owners < 2) return std::unexpected(Kind::last_owner);
  return {};
}

// What the audit rows of a change of staff carry, written by their records.
struct CreatedDetails {
  std::string name;
  std::string role;
};
constexpr auto describe(core::json::For<CreatedDetails>) {
  using core::json::field;
  return core::json::record<CreatedDetails>("StaffCreatedDetails",
                                            field("name", &CreatedDetails::name),
                                            field("role", &CreatedDetails::role));
}

// What the change asked for (none: left as it was), with the area the person now works in.
struct UpdatedDetails {
  std::optional<bool> active;
  std::optional<std::string> area;
  std::optional<std::string> name;
  bool pin_changed = false;
  std::optional<std::string> role;
};
constexpr auto describe(core::json::For<UpdatedDetails>) {
  using core::json::field;
  using R = UpdatedDetails;
  return core::json::record<R>("StaffUpdatedDetails", field("active", &R::active),
                               field("area", &R::area), field("name", &R::name),
                               field("pinChanged", &R::pin_changed), field("role", &R::role));
}

struct ArchivedDetails {
  std::string name;
};
constexpr auto describe(core::json::For<ArchivedDetails>) {
  return core::json::record<ArchivedDetails>("StaffArchivedDetails",
                                             core::json::field("name", &ArchivedDetails::name));
}

}  // namespace

std::optional<Kind> judge_update(const core::Staff& member, const StaffChange& patch,
                                 const Actor& actor) {
  const bool touches_owner = member.role == core::Role::Owner || patch.role == core::Role::Owner;
  if (touches_owner && actor.role != core::Role::Owner) return Kind::owner_only;
  if (member.id == actor.id && patch.active == false) return Kind::self_deactivate;
  return std::nullopt;
}

std::optional<Kind> judge_archive(const core::Staff& member, const Actor& actor) {
  if (member.id == actor.id) return Kind::self_remove;
  if (member.role == core::Role::Owner && actor.role != core::Role::Owner) return Kind::owner_only;
  return std::nullopt;
}

StaffResult<core::Staff> create_staff(db::WriteTransaction& tx, const core::NewStaffInput& input,
                                      std::string_view pin_hash, const Actor& actor,
                                      std::int64_t now_ms) {
  if (input.role == core::Role::Owner && actor.role != core::Role::Owner) {
    return std::unexpected(Kind::owner_only);
  }
  KELPO_TRY(check_station(tx, input.station_id));
  const std::string id = core::id::new_id();
  KELPO_TRY(tx.query("INSERT INTO staff (id, name, pin_hash, role, station_id, created_at,"
                     " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     id, input.name, pin_hash, core::to_text(input.role), input.station_id, now_ms,
                     now_ms)
                .execute());
  KELPO_TRY_ASSIGN(auto created, read_back(tx, id));
  KELPO_TRY(events::append_change(tx, EventType::StaffCreated, created.id, actor.id, created));
  KELPO_TRY(set_pin_length(tx, id, input.pin));
  const CreatedDetails details{.name = created.name,
                               .role = std::string(core::to_text(created.role))};
  KELPO_TRY(
      audit_change(tx, "staff.created", created.id, actor, core::json::to_json(details), now_ms));
  return created;
}

StaffResult<core::Staff> update_staff(db::WriteTransaction& tx, std::string_view member_id,
                                      const StaffChange& patch,
                                      std::optional<std::string_view> new_pin_hash,
                                      const Actor& actor, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto member, read_back(tx, member_id));
  if (auto refused = judge_update(member, patch, actor)) return std::unexpected(*refused);
  if (patch.station_id && *patch.station_id) KELPO_TRY(check_station(tx, *patch.station_id));

  const std::string name = patch.name.value_or(member.name);
  const core::Role role = patch.role.value_or(member.role);
  const bool active = patch.active.value_or(member.active);
  const std::optional<std::string> station =
      patch.station_id ? *patch.station_id : member.station_id;
  if (removes_active_owner(member, role, active)) KELPO_TRY(check_last_owner(tx));

  KELPO_TRY(tx.query("UPDATE staff SET name = ?, role = ?, active = ?, station_id = ?,"
                     " pin_hash = COALESCE(?, pin_hash), updated_at = ? WHERE id = ?",
                     name, core::to_text(role), active, station, new_pin_hash, now_ms, member.id)
                .execute());
  if (!active || new_pin_hash) KELPO_TRY(revoke_sessions(tx, member.id, now_ms));
  KELPO_TRY_ASSIGN(auto updated, read_back(tx, member.id));
  KELPO_TRY(events::append_change(tx, EventType::StaffUpdated, updated.id, actor.id, updated));
  if (new_pin_hash && patch.pin) KELPO_TRY(set_pin_length(tx, member.id, *patch.pin));
  const UpdatedDetails details{
      .active = patch.active,
      .area = updated.station_name,
      .name = patch.name,
      .pin_changed = patch.pin.has_value(),
      .role = patch.role ? std::optional<std::string>(core::to_text(*patch.role)) : std::nullopt};
  KELPO_TRY(
      audit_change(tx, "staff.updated", updated.id, actor, core::json::to_json(details), now_ms));
  return updated;
}

StaffResult<core::Staff> archive_staff(db::WriteTransaction& tx, std::string_view member_id,
                                       const Actor& actor, std::int64_t now_ms) {
  if (member_id == actor.id) return std::unexpected(Kind::self_remove);
  KELPO_TRY_ASSIGN(auto member, read_back(tx, member_id));
  if (auto refused = judge_archive(member, actor)) return std::unexpected(*refused);
  if (removes_active_owner(member, core::Role::None, false)) KELPO_TRY(check_last_owner(tx));

  KELPO_TRY(tx.query("UPDATE staff SET archived_at = ?, active = 0, updated_at = ? WHERE id = ?",
                     now_ms, now_ms, member.id)
                .execute());
  KELPO_TRY(revoke_sessions(tx, member.id, now_ms));
  KELPO_TRY(events::append_change(tx, EventType::StaffArchived, member.id, actor.id));
  KELPO_TRY(audit_change(tx, "staff.archived", member_id, actor,
                         core::json::to_json(ArchivedDetails{member.name}), now_ms));
  return member;
}

}  // namespace kelpo::store::staff
