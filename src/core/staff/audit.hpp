#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/json/value.hpp"

namespace kelpo::core {

// One line of the audit log with the names of the people it points at, as they are now.
struct AuditEntry {
  std::string id = {};
  std::string action = {};
  std::optional<std::string> staff_id = std::nullopt;
  std::optional<std::string> staff_name = std::nullopt;
  std::optional<std::string> approved_by = std::nullopt;
  std::optional<std::string> approver_name = std::nullopt;
  std::optional<std::string> entity = std::nullopt;
  std::optional<std::string> entity_id = std::nullopt;
  json::Json details = {};
  std::int64_t created_at = 0;

  bool operator==(const AuditEntry&) const = default;
};

constexpr auto describe(json::For<AuditEntry>) {
  using json::field;
  return json::record<AuditEntry>(
             "AuditEntry", field("id", &AuditEntry::id),
             field("action", &AuditEntry::action)
                 .doc("e.g. `staff.updated`, `override.granted`, `drawer.opened`."),
             field("staffId", &AuditEntry::staff_id), field("staffName", &AuditEntry::staff_name),
             field("approvedBy", &AuditEntry::approved_by)
                 .doc("Manager who approved it with their PIN, if an override was used."),
             field("approverName", &AuditEntry::approver_name),
             field("entity", &AuditEntry::entity), field("entityId", &AuditEntry::entity_id),
             field("details", &AuditEntry::details), field("createdAt", &AuditEntry::created_at))
      .doc("One audit log line, with names resolved for display.");
}

}  // namespace kelpo::core
