#pragma once

#include <string>
#include <string_view>

#include "core/staff/audit.hpp"
#include "store/db/connection.hpp"

namespace kelpo::store {

// One entry of the audit log with the names of who acted and who approved; its details come as
// JSON text, which the owner parses into `entry.details` ("audit details").
struct AuditRow {
  core::AuditEntry entry;
  std::string details;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.entry.id);
    visit("action", r.entry.action);
    visit("staff_id", r.entry.staff_id);
    visit("staff_name", r.entry.staff_name);
    visit("approved_by", r.entry.approved_by);
    visit("approver_name", r.entry.approver_name);
    visit("entity", r.entry.entity);
    visit("entity_id", r.entry.entity_id);
    visit("details", r.details);
    visit("created_at", r.entry.created_at);
  }
};

namespace audit {

// One page of the log, newest first (created_at, then id, descending). The page starts
// after the last entry already shown: ?1 its created_at (the largest 64-bit value for the
// first page) and ?2 its id. Several entries can share a millisecond, so a bound on the time
// alone would skip those of the last one shown that did not fit on its page; with ?2 NULL
// the bound is on the time alone. ?3 the page size.
inline constexpr std::string_view kAuditPage =
    "SELECT a.id, a.action, a.staff_id, s.name AS staff_name, a.approved_by,\n"
    "       ap.name AS approver_name, a.entity, a.entity_id, a.details, a.created_at\n"
    "  FROM audit_log a\n"
    "  LEFT JOIN staff s ON s.id = a.staff_id\n"
    "  LEFT JOIN staff ap ON ap.id = a.approved_by\n"
    " WHERE a.created_at < ?1 OR (a.created_at = ?1 AND a.id < ?2)\n"
    " ORDER BY a.created_at DESC, a.id DESC\n"
    " LIMIT ?3";

}  // namespace audit
}  // namespace kelpo::store
