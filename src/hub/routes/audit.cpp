#include "hub/routes/audit.hpp"

#include <algorithm>
#include <expected>
#include <limits>
#include <string>

#include "core/json/write.hpp"
#include "core/staff/queries.hpp"
#include "store/audit.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 200;

Result list_audit(Context& ctx, Query<core::AuditQuery> query) {
  const std::int64_t limit =
      std::clamp(query->limit.value_or(kDefaultLimit), std::int64_t{1}, kMaxLimit);
  const store::audit::PageBound bound{
      query->before.value_or(std::numeric_limits<std::int64_t>::max()),
      query->before ? query->before_id : std::nullopt};
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto entries, store::audit::list(*db, bound, limit));
  return Response::json(200, core::json::write(entries));
}

}  // namespace

void add_audit(RouteTable& table) {
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/audit",
      .access = staff(core::Permission::view_reports),
      .handler = list_audit,
      .operation =
          Operation{
              .id = "listAudit",
              .tag = "audit",
              .summary = "Audit log, newest first.",
              .parameters = query_parameters<core::AuditQuery>(),
              .responses = {response(200, {}, json(array_of<core::AuditEntry>()))},
          },
  });
}

}  // namespace kelpo::hub::routes
