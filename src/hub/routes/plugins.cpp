#include "hub/routes/plugins.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/json/write.hpp"
#include "core/online/records.hpp"
#include "core/plugins/queries.hpp"
#include "core/plugins/records.hpp"
#include "hub/errors/online.hpp"
#include "hub/plugins/plugin.hpp"
#include "store/online/dead_letters.hpp"
#include "store/online/plugins.hpp"

namespace kelpo::hub::routes {
namespace {

using hub::plugins::Plugin;
using hub::plugins::PluginCtx;

PluginCtx context_for(Context& ctx, OwnWriter writer, const Plugin& plugin) {
  // The plugin writes its own keys in its own transactions: it is handed the hub's store.
  return PluginCtx(writer.store(), std::string(plugin.id()), ctx.clock());
}

// The plugin the path names, letter case counting; 404 before anything is read or called.
std::expected<std::shared_ptr<Plugin>, ApiError> named_plugin(Context& ctx) {
  auto plugin = hub::plugins::find(*ctx.hub().plugins, ctx.path_param("id"));
  if (!plugin) return std::unexpected(ApiError(404, "not_found", "No such plugin"));
  return plugin;
}

// The plugin's row (none reads as off; reading never makes one), then its own status.
std::expected<core::PluginInfo, ApiError> plugin_info(Context& ctx, OwnWriter writer,
                                                      Plugin& plugin) {
  const std::string id(plugin.id());
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto row, store::plugins::get_row(*db, id));
  KELPO_TRY_ASSIGN(auto status, plugin.status(context_for(ctx, writer, plugin)));
  return core::PluginInfo{.id = id, .enabled = row && row->enabled, .status = std::move(status)};
}

Result list_plugins(Context& ctx, OwnWriter writer) {
  std::vector<core::PluginInfo> infos;
  for (const auto& plugin : *ctx.hub().plugins) {
    KELPO_TRY_ASSIGN(auto info, plugin_info(ctx, writer, *plugin));
    infos.push_back(std::move(info));
  }
  return Response::json(200, core::json::write(infos));
}

Result update_plugin(Context& ctx, core::UpdatePluginInput body, OwnWriter writer) {
  KELPO_TRY_ASSIGN(auto plugin, named_plugin(ctx));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::plugins::set_enabled(*tx, plugin->id(), body.enabled, ctx.staff().staff.id,
                                        ctx.now_ms()));
  // After the commit: the switch stands whatever the plugin does now, and the answer is the
  // plugin as the switch leaves it.
  ctx.answer_after_commit([&ctx, writer, plugin, enabled = body.enabled](Response) -> Result {
    if (!enabled) KELPO_TRY(plugin->restart(context_for(ctx, writer, *plugin)));
    KELPO_TRY_ASSIGN(auto info, plugin_info(ctx, writer, *plugin));
    return Response::json(200, core::json::write(info));
  });
  return Response::empty(200);
}

Result connect_plugin(Context& ctx, OwnWriter writer) {
  KELPO_TRY_ASSIGN(auto plugin, named_plugin(ctx));
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto row, store::plugins::get_row(*db, plugin->id()));
  if (!row || !row->enabled) {
    return std::unexpected(ApiError(409, "plugin_disabled", "Turn the plugin on first"));
  }
  KELPO_TRY_ASSIGN(auto pending, plugin->connect(context_for(ctx, writer, *plugin)));
  return Response::json(200, core::json::write(pending));
}

Result cancel_connect(Context& ctx, OwnWriter writer) {
  KELPO_TRY_ASSIGN(auto plugin, named_plugin(ctx));
  KELPO_TRY(plugin->cancel_connect(context_for(ctx, writer, *plugin)));
  return Response::empty(204);
}

Result disconnect_plugin(Context& ctx, OwnWriter writer) {
  KELPO_TRY_ASSIGN(auto plugin, named_plugin(ctx));
  KELPO_TRY(plugin->disconnect(context_for(ctx, writer, *plugin)));
  KELPO_TRY_ASSIGN(auto info, plugin_info(ctx, writer, *plugin));
  return Response::json(200, core::json::write(info));
}

constexpr std::int64_t kDefaultLetters = 20;
constexpr std::int64_t kMaxLetters = 100;

// Any plugin may keep dead letters among its keys; the path's plugin must exist. Paged like the
// audit log: a page of 20 letters, each up to its kept head, stays a small answer.
Result list_dead_letters(Context& ctx, Query<core::DeadLetterQuery> query) {
  KELPO_TRY_ASSIGN(auto plugin, named_plugin(ctx));
  const std::int64_t limit =
      std::clamp(query->limit.value_or(kDefaultLetters), std::int64_t{1}, kMaxLetters);
  const store::dead_letters::PageBound bound{
      query->before.value_or(std::numeric_limits<std::int64_t>::max()),
      query->before ? query->before_id : std::nullopt};
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  core::DeadLetterPage page;
  KELPO_TRY_ASSIGN(page.letters, store::dead_letters::list(*db, plugin->id(), bound, limit));
  KELPO_TRY_ASSIGN(page.dropped, store::dead_letters::dropped(*db, plugin->id()));
  return Response::json(200, core::json::write(page));
}

Result dismiss_dead_letter(Context& ctx) {
  KELPO_TRY_ASSIGN(auto plugin, named_plugin(ctx));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(bool removed,
                   store::dead_letters::dismiss(*tx, plugin->id(), ctx.path_param("letterId")));
  if (!removed) return std::unexpected(ApiError(404, "not_found", "No such dead letter"));
  return Response::empty(204);
}

}  // namespace

void add_plugins(RouteTable& table) {
  // Only the owner's role holds it; no manager override.
  const Access owners = staff(core::Permission::manage_settings);
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/plugins",
      .access = owners,
      .writers = Writers::also_its_own,
      .handler = list_plugins,
      .operation =
          Operation{
              .id = "listPlugins",
              .tag = "plugins",
              .summary =
                  "The plugins this hub ships, on or off, and where each stands with its account.",
              .responses = {response(200, {}, json(array_of<core::PluginInfo>()))},
          },
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/plugins/{id}",
      .access = owners,
      .commit = Commit::before_answer,
      .writers = Writers::also_its_own,
      .handler = update_plugin,
      .operation =
          Operation{
              .id = "updatePlugin",
              .tag = "plugins",
              .summary = "Turns a plugin on or off. It sees events from when it was first turned\n"
                         "on; off stops its background work (it stays connected).",
              .request_body = body(ref<core::UpdatePluginInput>()),
              .responses = {response(200, {}, json(ref<core::PluginInfo>())), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/plugins/{id}/connect",
      .access = owners,
      // The code that links the hub to whichever account approves it first.
      .idempotency = Idempotency::exempt_secret_answer,
      .writers = Writers::also_its_own,
      .handler = connect_plugin,
      .operation =
          Operation{
              .id = "connectPlugin",
              .tag = "plugins",
              .summary = "Starts connecting the plugin to its account: show the code and open\n"
                         "`verifyUrl`; it connects once the owner approves there.",
              .responses = {response(200, {}, json(ref<core::PendingConnect>())),
                            error_response(404),
                            error_response(409,
                                           "`plugin_disabled`, `plugin_unsupported`, "
                                           "`plugin_address_refused`"),
                            error_response(502, "`plugin_cloud_unreachable`")},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/plugins/{id}/connect",
      .access = owners,
      .writers = Writers::also_its_own,
      .handler = cancel_connect,
      .operation =
          Operation{
              .id = "cancelPluginConnect",
              .tag = "plugins",
              .summary = "Stops waiting for the owner's approval.",
              .responses = {response(204), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/plugins/{id}/disconnect",
      .access = owners,
      .writers = Writers::also_its_own,
      .handler = disconnect_plugin,
      .operation =
          Operation{
              .id = "disconnectPlugin",
              .tag = "plugins",
              .summary = "Unlinks the plugin from its account (here and, when reachable, there).",
              .responses = {response(200, {}, json(ref<core::PluginInfo>())), error_response(404),
                            error_response(409)},
          },
  });
  table.add(Route{
      .method = Method::get,
      .path = "/plugins/{id}/dead-letters",
      .access = owners,
      .handler = list_dead_letters,
      .operation =
          Operation{
              .id = "listPluginDeadLetters",
              .tag = "plugins",
              .summary = "Messages from the plugin's service that the hub could not act on,\n"
                         "newest first (the last 100), a page at a time: the next page is\n"
                         "asked with `before` and `beforeId` of the last letter shown. The\n"
                         "page also counts the older letters dropped to keep the newest.",
              .parameters = query_parameters<core::DeadLetterQuery>(),
              .responses = {response(200, {}, json(ref<core::DeadLetterPage>())),
                            error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/plugins/{id}/dead-letters/{letterId}",
      .access = owners,
      .handler = dismiss_dead_letter,
      .operation =
          Operation{
              .id = "dismissPluginDeadLetter",
              .tag = "plugins",
              .summary = "Forgets a dead letter once the owner has dealt with it.",
              .responses = {response(204), error_response(404)},
          },
  });
}

}  // namespace kelpo::hub::routes
