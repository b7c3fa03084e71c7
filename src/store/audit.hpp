#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/staff/audit.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// The append-only audit log: who did a sensitive thing and which manager approved it. Rows are
// written in the transaction of the change they describe, so they exist only if it commits.
namespace kelpo::store::audit {

struct NewAuditEntry {
  std::string_view action = {};  // entity and action joined by a dot: "override.granted"
  std::optional<std::string_view> staff_id = std::nullopt;
  std::optional<std::string_view> approved_by = std::nullopt;
  std::optional<std::string_view> entity = std::nullopt;
  std::optional<std::string_view> entity_id = std::nullopt;
  core::json::Json details = core::json::Json::object();
};

// Appends one row with a new id; details are stored as compact JSON with sorted members.
StoreResult<void> record(db::WriteTransaction& connection, const NewAuditEntry& entry,
                         std::int64_t now_ms);

// One line of the log with the names of the people it points at, as they are now.
using AuditEntry = core::AuditEntry;

// Where a page of the log ends: entries strictly before (created_at, id). Without an id the
// bound is the time alone; with the last shown entry's time and id, entries that share its
// millisecond but did not fit on its page come on the next one.
struct PageBound {
  std::int64_t before_ms;
  std::optional<std::string> before_id;
};

// Newest first (created_at, then id, descending), at most `limit` entries. A row whose details
// do not read as JSON fails the whole page with the JSON error for "audit details".
StoreResult<std::vector<AuditEntry>> list(db::Connection& connection, const PageBound& bound,
                                          std::int64_t limit);

}  // namespace kelpo::store::audit
