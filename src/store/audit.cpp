#include "store/audit.hpp"

#include "core/id.hpp"
#include "core/json/writer.hpp"
#include "store/rows/audit.hpp"
#include "store/try.hpp"

namespace kelpo::store::audit {

StoreResult<void> record(db::WriteTransaction& connection, const NewAuditEntry& entry,
                         std::int64_t now_ms) {
  KELPO_TRY(connection
                .query("INSERT INTO audit_log (id, action, staff_id, approved_by, entity,"
                       " entity_id, details, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       core::id::new_id(), entry.action, entry.staff_id, entry.approved_by,
                       entry.entity, entry.entity_id, core::json::to_compact(entry.details), now_ms)
                .execute());
  return {};
}

StoreResult<std::vector<AuditEntry>> list(db::Connection& connection, const PageBound& bound,
                                          std::int64_t limit) {
  // With no id, `a.id < ''` never holds, so the bound is the time alone.
  KELPO_TRY_ASSIGN(
      auto rows, connection.query(kAuditPage, bound.before_ms, bound.before_id.value_or(""), limit)
                     .fetch_all<AuditRow>());
  std::vector<AuditEntry> entries;
  entries.reserve(rows.size());
  for (auto& row : rows) {
    auto details = core::json::parse(row.details);
    if (!details) return std::unexpected(StoreError::json("audit details", details.error().text()));
    row.entry.details = std::move(*details);
    entries.push_back(std::move(row.entry));
  }
  return entries;
}

}  // namespace kelpo::store::audit
