#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/staff/records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/staff/errors.hpp"
#include "store/store_error.hpp"

// Creating, changing and archiving staff members, with the rules that protect owners, the
// signed-in person and the last active owner. Each runs in the caller's transaction and judges
// its rules on the member as read inside that transaction, so a change committed by someone
// else in between cannot slip past them.
namespace kelpo::store::staff {

// The signed-in person making the change.
struct Actor {
  std::string_view id;
  core::Role role = core::Role::None;
};

// A validated change to a member: absent members stay as they are; `station_id` holding none
// clears the work area.
struct StaffChange {
  std::optional<std::string> name = std::nullopt;  // trimmed
  std::optional<core::Role> role = std::nullopt;
  std::optional<std::string> pin = std::nullopt;  // as typed; its hash is passed beside it
  std::optional<bool> active = std::nullopt;
  std::optional<std::optional<std::string>> station_id = std::nullopt;
};

// The owner and self rules of a change to `member` (none when they allow it). Routes call these
// before the costly PIN hashing to refuse early; the store operations judge them again inside
// the transaction.
std::optional<StaffError::Kind> judge_update(const core::Staff& member, const StaffChange& change,
                                             const Actor& actor);
std::optional<StaffError::Kind> judge_archive(const core::Staff& member, const Actor& actor);

// Inserts the member (active, with the PIN hash and its length), reads it back, appends
// "staff.created" and writes the actor's "staff.created" audit row (name, role). `input` has
// been validated.
StaffResult<core::Staff> create_staff(db::WriteTransaction& tx, const core::NewStaffInput& input,
                                      std::string_view pin_hash, const Actor& actor,
                                      std::int64_t now_ms);

// Applies a change (`new_pin_hash` when it carries a PIN), appends "staff.updated" with the
// record read back, which it returns, and writes the "staff.updated" audit row (the changed
// fields, null when unchanged, and the work area's name). Deactivation and a new PIN end the
// member's sessions.
StaffResult<core::Staff> update_staff(db::WriteTransaction& tx, std::string_view member_id,
                                      const StaffChange& change,
                                      std::optional<std::string_view> new_pin_hash,
                                      const Actor& actor, std::int64_t now_ms);

// Archives the member, ends their sessions, appends "staff.archived" and writes the
// "staff.archived" audit row (name); returns the member as it was before.
StaffResult<core::Staff> archive_staff(db::WriteTransaction& tx, std::string_view member_id,
                                       const Actor& actor, std::int64_t now_ms);

}  // namespace kelpo::store::staff
