#include <algorithm>
#include <charconv>
#include <expected>
#include <limits>
#include <string>

#include "core/json/writer.hpp"
#include "hub/routes/staff_routes.hpp"
#include "hub/routes/staff_schemas.hpp"
#include "store/audit.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;
using staff_auth::StaffAuth;

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 200;

struct AuditQuery {
  std::optional<std::int64_t> before;
  std::optional<std::string> before_id;
  std::optional<std::int64_t> limit;
};

std::expected<std::int64_t, std::string> parse_i64(std::string_view name, std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty())
    return std::unexpected(std::string(name) + ": cannot parse integer from empty string");
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(std::string(name) + ": number too large to fit in target type");
  }
  if (ec != std::errc() || ptr != end) {
    return std::unexpected(std::string(name) + ": invalid digit found in string");
  }
  return value;
}

// Reads `before`, `limit` and `beforeId` (the id of the last entry shown, so that entries of
// the same millisecond are not skipped); other keys are ignored.
std::expected<AuditQuery, std::string> read_query(const Request& request) {
  auto pairs = request.query_pairs();
  if (!pairs) return std::unexpected(pairs.error());
  AuditQuery q;
  for (const auto& [key, value] : *pairs) {
    if (key == "before" || key == "limit") {
      auto number = parse_i64(key, value);
      if (!number) return std::unexpected(number.error());
      (key == "before" ? q.before : q.limit) = *number;
    } else if (key == "beforeId") {
      q.before_id = value;
    }
  }
  return q;
}

Response list_audit(Request& request, StaffAuth& auth) {
  auto me = staff_auth::extract_staff_session(request, auth);
  if (!me) return me.error();
  auto query = read_query(request);
  if (!query) return Response::text(400, "Failed to deserialize query string: " + query.error());
  if (auto ok = staff_auth::require_permission(*me, core::Permission::view_reports); !ok) {
    return ok.error();
  }
  const std::int64_t limit =
      std::clamp(query->limit.value_or(kDefaultLimit), std::int64_t{1}, kMaxLimit);
  const store::audit::PageBound bound{
      query->before.value_or(std::numeric_limits<std::int64_t>::max()),
      query->before ? query->before_id : std::nullopt};
  auto entries = store::audit::list(auth.store, bound, limit);
  if (!entries) return ApiError::internal(entries.error().text());
  Json list = Json::array();
  for (const auto& entry : *entries) list.push_back(audit_entry_json(entry));
  return Response::json(200, core::json::to_compact(list));
}

}  // namespace

void add_audit(RouteTable& table, StaffAuthPtr auth) {
  using namespace openapi;
  Json integer = Json::document_object();
  integer["type"] = "integer";
  integer["format"] = "int64";
  table.add(Route{
      .method = Method::get,
      .path = "/audit",
      .handler = [auth](Request& r) { return list_audit(r, *auth); },
      .operation =
          Operation{
              .id = "listAudit",
              .tag = "audit",
              .summary = "Audit log, newest first.",
              .parameters = {query("before", integer, false,
                                   "`createdAt` of the last entry already shown (for the next "
                                   "page)."),
                             query("limit", integer, false, "1-200, default 50.")},
              .responses = {response(200, {}, json(SchemaUse::array_of(audit_entry_component())))},
          },
  });
}

}  // namespace kelpo::hub::routes
