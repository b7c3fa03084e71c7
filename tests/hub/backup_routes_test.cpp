#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hub/routes/backups.hpp"
#include "staff_hub_fixture.hpp"
#include "store/backup/backup_restore.hpp"
#include "store/damaged_index.hpp"

namespace kelpo::hub {
namespace {

namespace fs = std::filesystem;

// The backup routes through the router on a real store, for the owner (who alone holds
// `manage_settings`).
class BackupRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_backups(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    owner_ = sign_in(add_staff("Olga", "owner"));
  }

  Response restore(const std::string& file) {
    return call({.method = Method::post,
                 .path = "/backups/restore",
                 .body = R"({"file":")" + file + R"("})",
                 .session = owner_});
  }

  std::string owner_;
};

// A backup whose index page went bad after it was made is refused like any unusable file, and
// nothing is staged: the integrity check is what finds it.
TEST_F(BackupRoutes, ARestoreOfABackupWithADamagedIndexPageIsRefused) {
  exec("INSERT INTO setting (key, value) VALUES ('zz-probe', '1')");
  auto made = call({.method = Method::post, .path = "/backups", .session = owner_});
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string name = json(made).find("name")->as_string();
  const fs::path file = json(made).find("path")->as_string();
  const auto row = store::testing::rowid_in_file(file, "setting", "key", "zz-probe");
  store::testing::damage_index_entry(file, "sqlite_autoindex_setting_1", "zz-probe");

  const auto refused = restore(name);
  EXPECT_EQ(refused.status, 422) << refused.body;
  const std::string detail =
      "row " + std::to_string(row) + " missing from index sqlite_autoindex_setting_1";
  EXPECT_EQ(refused.body,
            "{\"error\":{\"code\":\"invalid_backup\",\"message\":\"That file isn't a "
            "usable kelpo backup (" +
                detail + ")\"}}");
  EXPECT_FALSE(fs::exists(store::backup::staged_restore_path(*store().path())));
  EXPECT_EQ(
      scalar<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE action = 'backup.restore_staged'"),
      0);
}

// A backup asked for by hand that fails is on the backups page like a scheduled one: its text is
// the overview's last error until a backup gets through.
TEST_F(BackupRoutes, AFailedBackupNowIsTheLastErrorOfTheOverview) {
  const fs::path blocker = store().path()->parent_path() / "blocker";
  exec("INSERT INTO setting (key, value) VALUES ('backup', json_object('folder', '" +
       (blocker / "sub").string() + "'))");
  { std::ofstream(blocker) << "a file where the folder should be"; }
  const auto failed = call({.method = Method::post, .path = "/backups", .session = owner_});
  EXPECT_EQ(failed.status, 500) << failed.body;
  // Back to the folder beside the database, which the overview can list.
  exec("DELETE FROM setting WHERE key = 'backup'");
  const auto shown = call({.method = Method::get, .path = "/backups", .session = owner_});
  ASSERT_EQ(shown.status, 200) << shown.body;
  EXPECT_EQ(json(shown).find("lastError")->as_string(), "Not a directory");
  EXPECT_EQ(json(shown).find("lastBackupAt")->is_null(), true);
}

}  // namespace
}  // namespace kelpo::hub
