#include "hub/routes/backups.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/backup/records.hpp"
#include "core/json/write.hpp"
#include "core/settings/rules.hpp"
#include "hub/errors/backups.hpp"
#include "hub/routes/action_records.hpp"
#include "store/audit.hpp"
#include "store/backup/backup.hpp"
#include "store/backup/backup_restore.hpp"
#include "store/settings.hpp"
#include "store/settings_readers.hpp"

namespace kelpo::hub::routes {
namespace {

// What the audit row of a restore staged carries: the backup's file and the restaurant it holds.
struct RestoreStagedDetails {
  std::string file;
  std::optional<std::string> restaurant;
};
constexpr auto describe(core::json::For<RestoreStagedDetails>) {
  using core::json::field;
  return core::json::record<RestoreStagedDetails>(
      "RestoreStagedDetails", field("file", &RestoreStagedDetails::file),
      field("restaurant", &RestoreStagedDetails::restaurant));
}
using store::backup::BackupError;

Result overview_answer(Context& ctx) {
  KELPO_TRY_ASSIGN(auto overview, store::backup::overview(ctx.store()));
  return Response::json(200, core::json::write(overview));
}

Result list_backups(Context& ctx) { return overview_answer(ctx); }

Result update_backup_settings(Context& ctx, core::BackupSettings body) {
  KELPO_TRY_ASSIGN(auto checked, core::settings::validate_backup(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::settings::set(*tx, store::settings::kBackup, core::json::to_json(checked)));
  // The overview reads the folder and its files as the new settings name them: once they stand.
  ctx.answer_after_commit([&ctx](Response) { return overview_answer(ctx); });
  return Response::empty(200);
}

// The settings and the folder in use, read on the request's connection.
std::expected<std::pair<core::BackupSettings, std::filesystem::path>, ApiError> folder_in_use(
    Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto settings, store::backup::load_settings(*db));
  KELPO_TRY_ASSIGN(auto folder, store::backup::folder(ctx.store().path(), settings));
  return std::pair{std::move(settings), std::move(folder)};
}

Result create_backup(Context& ctx, OwnWriter writer) {
  KELPO_TRY_ASSIGN(auto in_use, folder_in_use(ctx));
  // A backup writes its copy and then its row in a transaction of its own: the backup writer's,
  // handed the hub's store, before any write of the request.
  KELPO_TRY_ASSIGN(auto made, store::backup::snapshot(writer.store(), in_use.second, "",
                                                      in_use.first.keep, ctx.now_ms()));
  return Response::json(201, core::json::write(made));
}

Result restore_backup(Context& ctx, RestoreInput body, OwnWriter writer) {
  KELPO_TRY_ASSIGN(auto in_use, folder_in_use(ctx));
  KELPO_TRY_ASSIGN(const auto source,
                   store::backup::resolve_restore_file(in_use.second, body.file));
  const auto& database = ctx.store().path();
  if (!database) return std::unexpected(BackupError::no_database_file());
  KELPO_TRY(store::backup::files_in_place(writer.store()));

  // The copy that will be staged is made and verified first, beside the database; it is only
  // named as the staged restore once the safety copy and the audit row exist, so an error
  // answer never leaves a restore pending that nobody recorded.
  KELPO_TRY_ASSIGN(auto prepared, store::backup::prepare_restore(*database, source));
  KELPO_TRY(store::backup::snapshot(writer.store(), in_use.second, store::backup::kSafetyLabel,
                                    std::nullopt, ctx.now_ms()));

  const RestoreStagedDetails details{.file = source.string(), .restaurant = prepared.restaurant()};
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::audit::record(*tx,
                                 {.action = "backup.restore_staged",
                                  .staff_id = ctx.staff().staff.id,
                                  .details = core::json::to_json(details)},
                                 ctx.now_ms()));
  // Staged only once its audit row stands.
  const core::RestoreStaged staged{.restaurant = prepared.restaurant(), .restart_required = true};
  ctx.answer_after_commit([prepared = std::make_shared<store::backup::PreparedRestore>(
                               std::move(prepared))](Response answer) -> Result {
    if (auto done = std::move(*prepared).stage(); !done) {
      return std::unexpected(BackupError(std::move(done).error()));
    }
    return answer;
  });
  return Response::json(200, core::json::write(staged));
}

}  // namespace

void add_backups(RouteTable& table) {
  const Access owners = staff(core::Permission::manage_settings);  // no override offered
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/backups",
      .access = owners,
      .handler = list_backups,
      .operation =
          Operation{
              .id = "listBackups",
              .tag = "backups",
              .summary = "Backup settings, status and the snapshots in the folder.",
              .responses = {response(200, {}, json(ref<core::BackupOverview>())),
                            error_response(409, "`backups_unavailable`")},
          },
  });
  table.add(Route{
      .method = Method::put,
      .path = "/settings/backup",
      .access = owners,
      .commit = Commit::before_answer,
      .handler = update_backup_settings,
      .operation =
          Operation{
              .id = "updateBackupSettings",
              .tag = "backups",
              .request_body = body(ref<core::BackupSettings>()),
              .responses = {response(200, {}, json(ref<core::BackupOverview>())),
                            error_response(422)},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/backups",
      .access = owners,
      .writers = Writers::also_its_own,
      .handler = create_backup,
      .operation =
          Operation{
              .id = "createBackup",
              .tag = "backups",
              .summary = "Backs up now (a consistent snapshot; the register keeps working).",
              .responses = {response(201, {}, json(ref<core::BackupFile>())),
                            error_response(409, "`backups_unavailable`"),
                            error_response(500, "`backup_failed` (e.g. the folder isn't writable)"),
                            error_response(507,
                                           "`backup_folder_full` (no space left in the "
                                           "backup folder, elsewhere than the hub's disk)")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/backups/restore",
      .access = owners,
      .commit = Commit::before_answer,
      .writers = Writers::also_its_own,
      .handler = restore_backup,
      .operation =
          Operation{
              .id = "restoreBackup",
              .tag = "backups",
              .summary = "Restores a backup: checks it, snapshots the current data first, and\n"
                         "swaps it in when kelpo restarts.",
              .request_body = body(ref<RestoreInput>()),
              .responses = {response(200, {}, json(ref<core::RestoreStaged>())),
                            error_response(422, "`invalid_backup` or `backup_too_new`")},
          },
  });
}

}  // namespace kelpo::hub::routes
