#include "store/audit.hpp"

#include "core/id.hpp"
#include "core/json/writer.hpp"
#include "store/try.hpp"

namespace kelpo::store::audit {
namespace {

// With no id, `a.id < ''` never holds, so the bound is the time alone.
constexpr std::string_view kList =
    "SELECT a.id, a.action, a.staff_id, s.name AS staff_name, a.approved_by,\n"
    "       ap.name AS approver_name, a.entity, a.entity_id, a.details, a.created_at\n"
    "  FROM audit_log a\n"
    "  LEFT JOIN staff s ON s.id = a.staff_id\n"
    "  LEFT JOIN staff ap ON ap.id = a.approved_by\n"
    " WHERE a.created_at < ?1 OR (a.created_at = ?1 AND a.id < ?2)\n"
    " ORDER BY a.created_at DESC, a.id DESC\n"
    " LIMIT ?3";

struct StoredEntry {
  AuditEntry entry;
  std::string details_text;
};

db::Result<StoredEntry> stored_from_row(const db::Row& row) {
  StoredEntry s;
  return db::RowReader(row)
      .field("id", s.entry.id)
      .field("action", s.entry.action)
      .field("staff_id", s.entry.staff_id)
      .field("staff_name", s.entry.staff_name)
      .field("approved_by", s.entry.approved_by)
      .field("approver_name", s.entry.approver_name)
      .field("entity", s.entry.entity)
      .field("entity_id", s.entry.entity_id)
      .field("details", s.details_text)
      .field("created_at", s.entry.created_at)
      .finish(std::move(s));
}

}  // namespace

StoreResult<void> record(db::Connection& connection, const NewAuditEntry& entry,
                         std::int64_t now_ms) {
  KELPO_TRY(connection
                .query("INSERT INTO audit_log (id, action, staff_id, approved_by, entity,"
                       " entity_id, details, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       core::id::new_id(), entry.action, entry.staff_id, entry.approved_by,
                       entry.entity, entry.entity_id, core::json::to_compact(entry.details), now_ms)
                .execute());
  return {};
}

StoreResult<std::vector<AuditEntry>> list(const Store& store, const PageBound& bound,
                                          std::int64_t limit) {
  KELPO_TRY_ASSIGN(auto rows,
                   store.query(kList, bound.before_ms, bound.before_id.value_or(""), limit)
                       .fetch_all(stored_from_row));
  std::vector<AuditEntry> entries;
  entries.reserve(rows.size());
  for (auto& row : rows) {
    auto details = core::json::parse(row.details_text);
    if (!details) return std::unexpected(StoreError::json("audit details", details.error().text()));
    row.entry.details = std::move(*details);
    entries.push_back(std::move(row.entry));
  }
  return entries;
}

}  // namespace kelpo::store::audit
