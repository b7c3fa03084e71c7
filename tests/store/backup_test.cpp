#include "store/backup/backup.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store/backup/backup_restore.hpp"
#include "store/backup/file_ops.hpp"
#include "store/damaged_index.hpp"
#include "store/direct_rows.hpp"
#include "store/own_statements.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store::backup {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// 2025-01-31 23:30:00.123 UTC (day 20119 since 1970).
constexpr std::int64_t kNow = ((20119LL * 24 + 23) * 60 + 30) * 60'000 + 123;
constexpr std::int64_t kHour = 3'600'000;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Caps the size of any file this process writes while it lives (a write past it fails with File
// too large), so a restore that wrongly copies a huge source fails instead of filling the disk.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// A file of `size` bytes that starts with `head` and holds no disk blocks beyond it.
void write_sparse(const fs::path& path, const std::string& head, std::uintmax_t size) {
  write_file(path, head);
  fs::resize_file(path, size);
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

Store open_store(const fs::path& path) {
  auto opened = Store::open(path);
  if (!opened) ADD_FAILURE() << opened.error().text();
  return std::move(*opened);
}

// Runs `sql` in a write transaction of its own (the read connections refuse writes).
void exec(const Store& store, std::string_view sql) {
  auto tx = store.begin();
  ASSERT_TRUE(tx) << tx.error().text();
  auto done = tx->connection().execute_batch(sql);
  ASSERT_TRUE(done) << done.error().text();
  auto committed = tx->commit();
  ASSERT_TRUE(committed) << committed.error().text();
}

void add_location(const Store& store, const std::string& name, const std::string& zone) {
  exec(store,
       "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
       "tax_inclusive, created_at) VALUES ('loc', '" +
           name + "', 'EUR', 2, '" + zone + "', 'es-ES', 1, 0)");
}

// Appends `count` events straight into the log.
void add_events(const Store& store, int count) {
  exec(store, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(count) +
                  ") INSERT INTO event (id, type, entity, entity_id, payload, created_at) "
                  "SELECT lower(hex(randomblob(16))), 'test.event', 'test', 'x', '{}', 0 FROM n");
}

std::int64_t newest_event(const Store& store) {
  return store.query("SELECT COALESCE(MAX(seq), 0) FROM event")
      .fetch_scalar<std::int64_t>()
      .value();
}

std::optional<std::string> setting_text(const Store& store, std::string_view key) {
  return store.query("SELECT value FROM setting WHERE key = ?1", key)
      .fetch_optional_scalar<std::string>()
      .value();
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override { store_.emplace(open_store(database())); }
  fs::path database() const { return dir_ / "kelpo.db"; }
  fs::path backups() const { return dir_ / "backups"; }

  TempDir dir_;
  std::optional<Store> store_;
};

TEST_F(BackupTest, ListingKeepsOnlyBackupNamesNewestFirstSafetyCopiesAhead) {
  fs::create_directories(backups());
  for (const char* name :
       {"kelpo-20250101-000000000.db", "kelpo-before-restore-20250102-000000000.db",
        "kelpo-notes.txt", "other.db", "KELPO-20250103-000000000.db",
        "kelpo-20250104-000000000.db.ab12.partial", "kelpo-20250105-000000000.db"}) {
    write_file(backups() / name, "x");
  }
  fs::create_directory(backups() / "kelpo-dir.db");
  // A link under a backup's name is no copy this program made, whatever it points at.
  write_file(dir_ / "elsewhere.db", "x");
  fs::create_symlink(dir_ / "elsewhere.db", backups() / "kelpo-20250106-000000000.db");
  auto listed = list_files(backups());
  ASSERT_TRUE(listed) << listed.error().text();
  std::vector<std::string> names;
  for (const auto& f : *listed) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"kelpo-before-restore-20250102-000000000.db",
                                             "kelpo-20250105-000000000.db",
                                             "kelpo-20250101-000000000.db"}));
  EXPECT_EQ((*listed)[1].path, (backups() / "kelpo-20250105-000000000.db").string());
  EXPECT_EQ((*listed)[1].size_bytes, 1);

  auto missing = list_files(dir_ / "nowhere");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  write_file(dir_ / "a-file", "x");
  EXPECT_FALSE(list_files(dir_ / "a-file"));
}

TEST_F(BackupTest, FolderIsTheConfiguredOneOrBackupsBesideTheDatabase) {
  EXPECT_EQ(folder(fs::path("/data/kelpo.db"), {}).value(), fs::path("/data/backups"));
  EXPECT_EQ(folder(std::nullopt, {.folder = "/mnt/usb"}).value(), fs::path("/mnt/usb"));
  auto none = folder(std::nullopt, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), BackupError::Kind::no_database_file);
  EXPECT_EQ(none.error().text(), "this database has no file to back up");
}

TEST_F(BackupTest, SnapshotWritesAVerifiedPrivateCopyNamedInTheRestaurantsZone) {
  add_location(*store_, "Casa Pepe", "America/Mexico_City");
  add_events(*store_, 3);
  exec(*store_, R"(INSERT INTO setting (key, value) VALUES ('backup.last_error', '"disk full"'))");

  auto made = snapshot(*store_, backups(), "", 14, kNow);
  ASSERT_TRUE(made) << made.error().text();
  // 23:30:00.123 UTC is 17:30:00.123 in Mexico City (UTC-6).
  EXPECT_EQ(made->name, "kelpo-20250131-173000123.db");
  EXPECT_EQ(made->path, (backups() / made->name).string());
  EXPECT_GT(made->size_bytes, 0);
  EXPECT_EQ(names_in(backups()), std::set<std::string>{made->name});  // no temporary left
  EXPECT_EQ(mode_of(backups() / made->name), 0600u);
  EXPECT_EQ(setting_text(*store_, settings::kBackupLastAt), std::to_string(kNow));
  EXPECT_EQ(setting_text(*store_, settings::kBackupLastError), std::nullopt);
  EXPECT_EQ(verify(backups() / made->name).value(), "Casa Pepe");

  // The same label in the same millisecond: the second copy fails and the first one stays.
  auto again = snapshot(*store_, backups(), "", 14, kNow);
  ASSERT_FALSE(again);
  EXPECT_EQ(names_in(backups()), std::set<std::string>{made->name});
}

TEST_F(BackupTest, SnapshotWithoutADatabaseFileOrWithAFileAsFolderFails) {
  db::ConnectOptions memory;
  memory.path = ":memory:";
  auto in_memory = Store::open_with(memory, 1);
  ASSERT_TRUE(in_memory) << in_memory.error().text();
  auto refused = snapshot(*in_memory, backups(), "", 14, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), BackupError::Kind::no_database_file);

  write_file(dir_ / "blocker", "x");
  auto blocked = snapshot(*store_, dir_ / "blocker" / "sub", "", 14, kNow);
  ASSERT_FALSE(blocked);
  ASSERT_NE(blocked.error().store(), nullptr);
  EXPECT_NE(blocked.error().store()->io(), nullptr);
  EXPECT_EQ(setting_text(*store_, settings::kBackupLastAt), std::nullopt);
}

TEST_F(BackupTest, PruneKeepsTheNewestRegularCopiesTheNewOneAndEverySafetyCopy) {
  fs::create_directories(backups());
  const std::vector<std::string> old_regular{
      "kelpo-20250101-000000000.db", "kelpo-20250102-000000000.db", "kelpo-20250103-000000000.db",
      "kelpo-20250104-000000000.db", "kelpo-20250105-000000000.db"};
  for (const auto& name : old_regular) write_file(backups() / name, "x");
  write_file(backups() / "kelpo-before-restore-20250101-000000000.db", "x");
  write_file(backups() / "kelpo-before-restore-20250103-000000000.db", "x");

  auto made = snapshot(*store_, backups(), "", 3, kNow);  // named kelpo-20250131-233000123.db
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(names_in(backups()),
            (std::set<std::string>{"kelpo-20250131-233000123.db", "kelpo-20250105-000000000.db",
                                   "kelpo-20250104-000000000.db",
                                   "kelpo-before-restore-20250101-000000000.db",
                                   "kelpo-before-restore-20250103-000000000.db"}));

  // Names that sort after the new copy (a hand-made kelpo-9.db) never push it out.
  write_file(backups() / "kelpo-9.db", "x");
  auto next = snapshot(*store_, backups(), "", 1, kNow + 1000);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(names_in(backups()),
            (std::set<std::string>{"kelpo-20250131-233001123.db",
                                   "kelpo-before-restore-20250101-000000000.db",
                                   "kelpo-before-restore-20250103-000000000.db"}));

  // A safety copy prunes nothing.
  write_file(backups() / "kelpo-20250101-000000000.db", "x");
  ASSERT_TRUE(snapshot(*store_, backups(), kSafetyLabel, std::nullopt, kNow + 2000));
  EXPECT_EQ(names_in(backups()).size(), 5u);
}

// What unfinished backups left (their temporary copy and its journal) goes, by itself or when a
// backup prunes; a copy a backup still writes stays with its journal, and so does every other
// name, however close to a temporary one.
TEST_F(BackupTest, LeftoversOfUnfinishedBackupsGoButNeverALiveCopyNorAnotherFile) {
  const std::vector<std::string> leftovers{
      "kelpo-20250101-000000000.db.0123456789ab.partial",
      "kelpo-20250101-000000000.db.0123456789ab.partial-journal",
      "kelpo-before-restore-20250102-000000000.db.abcdef012345.partial",
      "kelpo-20250103-000000000.db.ffffffffffff.partial-journal",  // its copy already gone
  };
  const std::set<std::string> others{
      "kelpo-20250101-000000000.db",
      "kelpo-20250101-000000000.db-journal",
      "kelpo-20250101-000000000.db.0123456789a.partial",   // eleven digits
      "kelpo-20250101-000000000.db.0123456789AB.partial",  // not as the hub writes them
      "kelpo-20250101-000000000.db.0123456789ab.partial-wal",
      "kelpo-20250101-000000000.db.0123456789ab.partials",
      "kelpo-20250101-000000000.db0123456789ab.partial",
      "notes.db.0123456789ab.partial",
      "kelpo-notes.txt.0123456789ab.partial",
      "kelpo-live.db.111111111111.partial",  // held below, as a running backup holds its copy
      "kelpo-live.db.111111111111.partial-journal",
  };
  struct Case {
    const char* what;
    std::function<void()> clean;
  };
  const Case cases[] = {
      {"removed alone",
       [&] {
         auto removed = remove_leftovers(backups());
         ASSERT_TRUE(removed) << removed.error().text();
         EXPECT_EQ(*removed, leftovers.size());
       }},
      {"removed at the folder in use", [&] { ASSERT_TRUE(remove_leftovers(*store_)); }},
      {"removed when a backup prunes",
       [&] { ASSERT_TRUE(snapshot(*store_, backups(), "", 100, kNow)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(backups());
    fs::create_directories(backups());
    for (const auto& name : leftovers) write_file(backups() / name, "x");
    for (const auto& name : others) {
      if (name != "kelpo-live.db.111111111111.partial") write_file(backups() / name, "x");
    }
    auto live = files::create_private_held(backups() / "kelpo-live.db.111111111111.partial");
    ASSERT_TRUE(live) << live.error().text();
    c.clean();
    auto left = names_in(backups());
    left.erase("kelpo-20250131-233000123.db");  // the prune's own new copy
    EXPECT_EQ(left, others);
  }
  // A copy whose maker has let go is a leftover too.
  EXPECT_EQ(remove_leftovers(backups()).value_or(0), 2u);
  EXPECT_FALSE(fs::exists(backups() / "kelpo-live.db.111111111111.partial"));
}

// A copy that fails part way (its file cut short, as on a full disk) leaves nothing in the folder,
// neither its temporary copy nor the journal SQLite spilled beside it (the database is several
// times the reader's page cache), however often it is tried, and says why as the last error.
TEST_F(BackupTest, AFailedCopyLeavesNoFileBehindAndIsRecordedAsTheLastError) {
  exec(*store_,
       "CREATE TABLE filler (pad BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
       "FROM n WHERE i < 3000) INSERT INTO filler SELECT randomblob(1000) FROM n");
  // Reopened, so the log is copied back and empty: the failure's own record stays small.
  store_.reset();
  store_.emplace(open_store(database()));
  fs::create_directories(backups());
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    BackupResult<core::BackupFile> failed = std::unexpected(BackupError::no_database_file());
    {
      const FileSizeCap cap(1 << 20);  // a third of the copy
      failed = snapshot(*store_, backups(), "", 14, kNow + attempt);
    }
    ASSERT_FALSE(failed);
    ASSERT_NE(failed.error().store(), nullptr) << failed.error().text();
    EXPECT_EQ(names_in(backups()), std::set<std::string>{});
    // In the owner's words, not SQLite's.
    EXPECT_EQ(setting_text(*store_, settings::kBackupLastError),
              "\"" + failed.error().owner_text() + "\"");
    EXPECT_EQ(setting_text(*store_, settings::kBackupLastAt), std::nullopt);
  }
  // The next backup that gets through clears the error.
  ASSERT_TRUE(snapshot(*store_, backups(), "", 14, kNow + 10));
  EXPECT_EQ(setting_text(*store_, settings::kBackupLastError), std::nullopt);
}

TEST_F(BackupTest, VerifyRefusesWhatIsNotAUsableBackup) {
  write_file(dir_ / "empty.db", "");
  write_file(dir_ / "notes.db", "these are not the tables you are looking for, not at all.\n");
  {
    auto other = open_store(dir_ / "unused.db");  // stays migrated, copied below
  }
  db::ConnectOptions plain;
  plain.path = dir_ / "other-program.db";
  plain.create_if_missing = true;
  ASSERT_TRUE(db::Connection::open(plain).value()->execute_batch("CREATE TABLE t (x)"));
  {
    auto newer = open_store(dir_ / "newer.db");
    exec(newer,
         "INSERT INTO _migrations (version, description, success, checksum, execution_time)"
         " VALUES (99, 'from the future', 1, x'00', 0)");
    auto empty_ledger = open_store(dir_ / "empty-ledger.db");
    exec(empty_ledger, "UPDATE _migrations SET success = 0");
  }
  fs::create_directory(dir_ / "folder.db");
  // A backup whose index page was damaged after it was made: it opens, and its ledger and tables
  // read like any kelpo database, so only the integrity check finds the row without its entry.
  exec(*store_, "INSERT INTO setting (key, value) VALUES ('zz-probe', '1')");
  auto made = snapshot(*store_, backups(), "", std::nullopt, kNow);
  ASSERT_TRUE(made) << made.error().text();
  fs::copy_file(made->path, dir_ / "damaged-index.db");
  const auto probe_row =
      testing::rowid_in_file(dir_ / "damaged-index.db", "setting", "key", "zz-probe");
  testing::damage_index_entry(dir_ / "damaged-index.db", "sqlite_autoindex_setting_1", "zz-probe");

  const struct {
    const char* file;
    BackupError::Kind kind;
    std::string detail;
  } cases[] = {
      {"missing.db", BackupError::Kind::unusable, "file not found"},
      {"empty.db", BackupError::Kind::unusable, "no kelpo tables"},
      {"notes.db", BackupError::Kind::unusable, "file is not a database"},
      {"other-program.db", BackupError::Kind::unusable, "no kelpo tables"},
      {"empty-ledger.db", BackupError::Kind::unusable, "empty"},
      {"folder.db", BackupError::Kind::unusable, "not a regular file"},
      {"newer.db", BackupError::Kind::too_new, ""},
      {"damaged-index.db", BackupError::Kind::unusable,
       "row " + std::to_string(probe_row) + " missing from index sqlite_autoindex_setting_1"},
  };
  for (const auto& c : cases) {
    auto verified = verify(dir_ / c.file);
    ASSERT_FALSE(verified) << c.file;
    EXPECT_EQ(verified.error().kind(), c.kind) << c.file;
    EXPECT_EQ(verified.error().detail(), c.detail) << c.file;
  }
  // Looking leaves nothing beside the files.
  EXPECT_FALSE(fs::exists(dir_ / "notes.db-journal"));
  EXPECT_FALSE(fs::exists(dir_ / "empty.db-wal"));

  auto no_location = verify(dir_ / "unused.db");
  ASSERT_TRUE(no_location) << no_location.error().text();
  EXPECT_EQ(*no_location, std::nullopt);
}

TEST_F(BackupTest, RestoreNamesAreBareNamesInTheFolderOrAbsolutePaths) {
  fs::create_directories(backups());
  write_file(backups() / "kelpo-1.db", "x");
  const char* refused[] = {"../x.db", "copies/x.db", "copies\\x.db", "x..db", "..", ""};
  for (const char* name : refused) {
    auto resolved = resolve_restore_file(backups(), name);
    ASSERT_FALSE(resolved) << name;
    EXPECT_EQ(resolved.error().detail(), "bad file name") << name;
  }
  auto with_nul = resolve_restore_file(backups(), std::string_view("kelpo-1.db\0x", 12));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().detail(), "bad file name");

  EXPECT_EQ(resolve_restore_file(backups(), "kelpo-1.db").value(),
            fs::canonical(backups() / "kelpo-1.db"));
  EXPECT_EQ(resolve_restore_file(backups(), (backups() / "kelpo-1.db").string()).value(),
            fs::canonical(backups() / "kelpo-1.db"));
  fs::create_symlink(backups() / "kelpo-1.db", dir_ / "link.db");
  EXPECT_EQ(resolve_restore_file(backups(), (dir_ / "link.db").string()).value(),
            fs::canonical(backups() / "kelpo-1.db"));
  auto missing = resolve_restore_file(backups(), "kelpo-2.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail(), "file not found");
}

TEST_F(BackupTest, PreparingARestoreRefusesSpecialFilesAndLeavesNothingOnFailure) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.db").c_str(), 0600), 0);
  write_file(dir_ / "notes.db", "plain text, not a database at all, long enough to be read.\n");
  const auto before = names_in(dir_.path());
  const struct {
    fs::path source;
    std::string detail;
  } cases[] = {
      {dir_ / "pipe.db", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir_ / "notes.db", "file is not a database"},
      {dir_ / "gone.db", "file not found"},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_restore(database(), c.source);
    ASSERT_FALSE(prepared) << c.source;
    EXPECT_EQ(prepared.error().detail(), c.detail) << c.source;
  }
  EXPECT_EQ(names_in(dir_.path()), before);
  EXPECT_FALSE(restore_pending(database()));
}

TEST_F(BackupTest, ARestoreJudgesTheFileWhereItLiesBeforeCopyingAByte) {
  // 2 GiB of which only the first line is on disk; a copy of it would be written out whole.
  write_sparse(dir_ / "disk.img", "plain text, not a database\n", std::uintmax_t{2} << 30);
  const auto before = names_in(dir_.path());
  const FileSizeCap cap(std::uintmax_t{64} << 20);
  const struct {
    fs::path source;
    std::string detail;
  } cases[] = {
      {dir_ / "disk.img", "file is not a database"},
      // Named regular by the system, but its bytes cannot be read as a file's.
      {fs::canonical("/proc/self/mem"), ""},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_restore(database(), c.source);
    ASSERT_FALSE(prepared) << c.source;
    EXPECT_EQ(prepared.error().kind(), BackupError::Kind::unusable)
        << c.source << ": " << prepared.error().text();
    if (!c.detail.empty()) EXPECT_EQ(prepared.error().detail(), c.detail) << c.source;
  }
  EXPECT_EQ(names_in(dir_.path()), before);
  EXPECT_FALSE(restore_pending(database()));
}

TEST_F(BackupTest, ABackupLargerThanTheRoomBesideTheDatabaseIsRefusedBeforeTheCopy) {
  auto made = snapshot(*store_, backups(), "", 14, kNow);
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(verify(made->path)) << "the backup itself is sound";
  // Past its last page a database file may hold anything; SQLite reads the size from its header.
  const auto room = fs::space(database().parent_path()).available;
  fs::resize_file(made->path, room + (std::uintmax_t{1} << 30));
  ASSERT_TRUE(verify(made->path)) << "still sound, only larger";
  const auto before = names_in(dir_.path());

  const FileSizeCap cap(std::uintmax_t{64} << 20);
  auto prepared = prepare_restore(database(), made->path);
  ASSERT_FALSE(prepared);
  ASSERT_EQ(prepared.error().kind(), BackupError::Kind::store) << prepared.error().text();
  const auto* io = prepared.error().store()->io();
  ASSERT_NE(io, nullptr) << prepared.error().text();
  EXPECT_EQ(io->code, std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(names_in(dir_.path()), before);
}

TEST_F(BackupTest, AStagedRestoreIsAPrivateVerifiedCopyThatMarksTheRestorePending) {
  add_location(*store_, "Casa Pepe", "UTC");
  auto made = snapshot(*store_, backups(), "", 14, kNow);
  ASSERT_TRUE(made) << made.error().text();
  auto prepared = prepare_restore(database(), made->path);
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->restaurant(), "Casa Pepe");
  EXPECT_FALSE(restore_pending(database()));
  ASSERT_TRUE(std::move(*prepared).stage());
  EXPECT_TRUE(restore_pending(database()));
  EXPECT_FALSE(restore_pending(std::nullopt));
  EXPECT_EQ(mode_of(staged_restore_path(database())), 0600u);
  EXPECT_EQ(staged_restore_path(fs::path("/data/kelpo.db")), fs::path("/data/kelpo.db.restore"));
  auto shown = overview(*store_);
  ASSERT_TRUE(shown) << shown.error().text();
  EXPECT_TRUE(shown->restore_pending);
  EXPECT_EQ(shown->last_backup_at, kNow);
  EXPECT_EQ(shown->folder, backups().string());
  EXPECT_EQ(shown->files.size(), 1u);
}

TEST_F(BackupTest, ScheduledRunBacksUpWhenDueAndRecordsAFailure) {
  exec(
      *store_,
      R"(INSERT INTO setting (key, value) VALUES ('backup', '{"schedule":"hourly","everyHours":2,"keep":5}'))");
  auto first = run_scheduled(*store_, kNow);
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->name, "kelpo-20250131-233000123.db");

  auto early = run_scheduled(*store_, kNow + 2 * kHour - 1);
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);

  write_file(dir_ / "blocker", "x");
  exec(*store_, "UPDATE setting SET value = json_set(value, '$.folder', '" +
                    (dir_ / "blocker" / "sub").string() + "') WHERE key = 'backup'");
  auto failed = run_scheduled(*store_, kNow + 2 * kHour);
  ASSERT_FALSE(failed);
  EXPECT_EQ(setting_text(*store_, settings::kBackupLastError), "\"Not a directory\"");
  EXPECT_EQ(setting_text(*store_, settings::kBackupLastAt), std::to_string(kNow));
}

TEST(ScheduledBackup, AStoreWithoutAFileNeverBacksUp) {
  db::ConnectOptions memory;
  memory.path = ":memory:";
  auto in_memory = Store::open_with(memory, 1);
  ASSERT_TRUE(in_memory);
  auto run = run_scheduled(*in_memory, kNow);
  ASSERT_TRUE(run);
  EXPECT_FALSE(*run);
}

// The swap at start, on files laid out as a hub leaves them.
class SwapTest : public ::testing::Test {
 protected:
  fs::path database() const { return dir_ / "kelpo.db"; }
  fs::path staged() const { return staged_restore_path(database()); }
  fs::path aside(std::string_view suffix) const { return set_aside_path(database(), suffix); }

  // A backup of a hub whose log holds `events` events, at the staged path.
  // `more` writes what else the backup holds.
  void stage_backup(int events, const std::string& restaurant,
                    const std::function<void(Store&)>& more = {}) {
    TempDir source;
    auto store = open_store(source / "kelpo.db");
    add_location(store, restaurant, "UTC");
    add_events(store, events);
    if (more) more(store);
    auto made = snapshot(store, source / "b", "", std::nullopt, kNow);
    ASSERT_TRUE(made) << made.error().text();
    fs::copy_file(made->path, staged());
  }

  // The live database with `events` events; with `companions` its -wal and -shm hold the
  // latest changes, as after a hub that stopped without a clean shutdown.
  void make_live(int events, bool companions) {
    TempDir source;
    auto store = open_store(source / "kelpo.db");
    add_location(store, "Live", "UTC");
    add_events(store, events);
    if (companions) {
      for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::copy_file(source / (std::string("kelpo.db") + suffix),
                      dir_ / (std::string("kelpo.db") + suffix));
      }
    } else {
      // No transaction may be open for a checkpoint: it runs on a read connection.
      auto conn = store.acquire();
      ASSERT_TRUE(conn) << conn.error().text();
      ASSERT_TRUE(testing::run_own(conn->connection(), "PRAGMA wal_checkpoint(TRUNCATE)"));
      fs::copy_file(source / "kelpo.db", database());
    }
  }

  TempDir dir_;
};

TEST_F(SwapTest, WithoutAStagedFileNothingIsTouched) {
  make_live(2, false);
  write_file(aside(""), "old");
  write_file(aside("-wal"), "old");
  const auto before = names_in(dir_.path());
  auto swapped = apply_staged_restore(database(), 1);
  ASSERT_TRUE(swapped) << swapped.error().text();
  EXPECT_EQ(swapped->kind, SwapOutcome::Kind::nothing);
  EXPECT_EQ(names_in(dir_.path()), before);
}

TEST_F(SwapTest, SetsTheDatabaseAndItsCompanionsAsideAndRaisesTheSequence) {
  for (const bool companions : {true, false}) {
    SCOPED_TRACE(companions ? "with -wal and -shm" : "after a clean shutdown");
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    make_live(40, companions);
    stage_backup(5, "Restored");
    for (const char* suffix : {"", "-wal", "-shm"}) write_file(aside(suffix), "earlier restore");

    auto swapped = apply_staged_restore(database(), 1);
    ASSERT_TRUE(swapped) << swapped.error().text();
    EXPECT_EQ(swapped->kind, SwapOutcome::Kind::restored);
    std::set<std::string> expected{"kelpo.db", "kelpo.db.before-restore"};
    if (companions) {
      expected.insert("kelpo.db.before-restore-wal");
      expected.insert("kelpo.db.before-restore-shm");
    }
    EXPECT_EQ(names_in(dir_.path()), expected);
    EXPECT_FALSE(restore_pending(database()));

    // The set-aside files are the previous database with its latest changes.
    {
      auto previous = open_store(aside(""));
      EXPECT_EQ(newest_event(previous), 40);
    }
    auto restored = open_store(database());
    EXPECT_EQ(verify(database()).value(), "Restored");
    EXPECT_EQ(newest_event(restored), 5);
    add_events(restored, 1);
    // Beyond the old log's 40 by more than the realtime replay limit of 1000 events.
    EXPECT_EQ(newest_event(restored), 40 + 1001 + 1);
  }
}

// The print jobs a backup still owed were the hub's to print as it stood then, and it has run on
// since: the restored database owes none of them. A job of a request stays, marked with why,
// for its retry's answer; one of no request goes.
TEST_F(SwapTest, TheJobsTheBackupOwedAreMarkedNotToPrint) {
  make_live(3, false);
  stage_backup(2, "Restored", [](Store& store) {
    testing::exec(store,
                  "INSERT INTO outbox (caller, key, kind, printer_id, printer_name, printer_kind, "
                  "printer_address, bytes, state, created_at) VALUES "
                  "('local', 'k1', 'ticket', 'kp', 'Kitchen', 'network', '127.0.0.1:9', x'1b40', "
                  "'owed', 1), "
                  "(NULL, NULL, 'receipt', 'rp', 'Front', 'network', '127.0.0.1:9', x'1b40', "
                  "'owed', 2), "
                  "('local', 'k2', 'ticket', 'kp', 'Kitchen', 'network', '127.0.0.1:9', x'1b40', "
                  "'done', 3)");
  });
  auto swapped = apply_staged_restore(database(), 7);
  ASSERT_TRUE(swapped) << swapped.error().text();
  EXPECT_EQ(swapped->kind, SwapOutcome::Kind::restored);
  EXPECT_EQ(swapped->unprinted_jobs, 2);
  auto restored = open_store(database());
  EXPECT_EQ(
      testing::scalar<std::int64_t>(restored, "SELECT COUNT(*) FROM outbox WHERE state = 'owed'"),
      0);
  EXPECT_EQ(testing::scalar<std::string>(
                restored,
                "SELECT state || ' ' || error_code || ' ' || finished_at FROM outbox "
                "WHERE key = 'k1'"),
            "dropped restored 7");
  EXPECT_EQ(
      testing::scalar<std::int64_t>(restored, "SELECT COUNT(*) FROM outbox WHERE caller IS NULL"),
      0);
  EXPECT_EQ(testing::scalar<std::string>(restored, "SELECT state FROM outbox WHERE key = 'k2'"),
            "done");
}

TEST_F(SwapTest, AStagedFileThatFailsVerificationIsSetAsideAndTheDatabaseKept) {
  make_live(3, false);
  write_file(staged(), "not a database, whatever its name says, and long enough\n");
  auto swapped = apply_staged_restore(database(), 1);
  ASSERT_TRUE(swapped) << swapped.error().text();
  EXPECT_EQ(swapped->kind, SwapOutcome::Kind::refused);
  EXPECT_EQ(swapped->reason, "not an kelpo backup: file is not a database");
  EXPECT_EQ(names_in(dir_.path()),
            (std::set<std::string>{"kelpo.db", "kelpo.db.restore-rejected"}));
  EXPECT_EQ(newest_event(open_store(database())), 3);
}

TEST_F(SwapTest, ASwapThatStoppedWithTheDatabaseAsideKeepsTheSetAsideFiles) {
  // As left by a swap that set the database aside and then stopped: the database path is
  // empty and the set-aside files hold the only copy of the latest data.
  make_live(30, true);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::rename(dir_ / (std::string("kelpo.db") + suffix), aside(suffix));
  }
  stage_backup(4, "Restored");
  auto swapped = apply_staged_restore(database(), 1);
  ASSERT_TRUE(swapped) << swapped.error().text();
  EXPECT_EQ(swapped->kind, SwapOutcome::Kind::restored);
  {
    auto previous = open_store(aside(""));
    EXPECT_EQ(newest_event(previous), 30);
  }
  auto restored = open_store(database());
  add_events(restored, 1);
  EXPECT_EQ(newest_event(restored), 30 + 1001 + 1);
}

TEST_F(SwapTest, AFailedVerificationAfterAStoppedSwapPutsTheDataBack) {
  make_live(7, false);
  fs::rename(database(), aside(""));
  write_file(staged(), "");
  auto swapped = apply_staged_restore(database(), 1);
  ASSERT_TRUE(swapped) << swapped.error().text();
  EXPECT_EQ(swapped->kind, SwapOutcome::Kind::refused);
  EXPECT_EQ(names_in(dir_.path()),
            (std::set<std::string>{"kelpo.db", "kelpo.db.restore-rejected"}));
  EXPECT_EQ(newest_event(open_store(database())), 7);
}

}  // namespace
}  // namespace kelpo::store::backup
