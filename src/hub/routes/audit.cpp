#include <algorithm>
#include <expected>
#include <limits>
#include <string>

#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "hub/routes/routes.hpp"
#include "store/audit.hpp"

namespace kelpo::hub::routes {
namespace {

using core::json::Json;

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 200;

// The query of GET /audit. `beforeId`, the id of the last entry shown, continues a page inside
// the millisecond of that entry instead of skipping the rest of it.
struct AuditQuery {
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> limit;
  std::optional<std::string> before_id;
};

constexpr auto describe(core::json::For<AuditQuery>) {
  using core::json::field;
  return core::json::record<AuditQuery>("AuditQuery", field("before", &AuditQuery::before),
                                        field("limit", &AuditQuery::limit),
                                        field("beforeId", &AuditQuery::before_id));
}

Result list_audit(Context& ctx, Query<AuditQuery> query) {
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
  Json integer = Json::document_object();
  integer["type"] = "integer";
  integer["format"] = "int64";
  Json text = Json::document_object();
  text["type"] = "string";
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
              .parameters = {query("before", integer, false,
                                   "`createdAt` of the last entry already shown (for the next "
                                   "page)."),
                             query("limit", integer, false, "1-200, default 50."),
                             query("beforeId", text, false,
                                   "`id` of the last entry already shown; with `before`, the next "
                                   "page goes on inside that entry's millisecond.")},
              .responses = {response(200, {}, json(array_of<core::AuditEntry>()))},
          },
  });
}

}  // namespace kelpo::hub::routes
