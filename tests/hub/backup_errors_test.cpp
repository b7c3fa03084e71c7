#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "hub/errors/backups.hpp"

namespace kelpo::hub {
namespace {

using store::backup::BackupError;

TEST(BackupErrors, EachKindHasItsAnswerAndStoredText) {
  const struct {
    BackupError error;
    int status;
    std::string body;
    std::string text;  // what a failed scheduled run stores as `backup.last_error`
  } cases[] = {
      {BackupError::no_database_file(), 409,
       R"x({"error":{"code":"backups_unavailable","message":"This hub has no database file to back up"}})x",
       "this database has no file to back up"},
      {BackupError::unusable("bad file name"), 422,
       R"x({"error":{"code":"invalid_backup","message":"That file isn't a usable kelpo backup (bad file name)"}})x",
       "not an kelpo backup: bad file name"},
      {BackupError::too_new(), 422,
       R"x({"error":{"code":"backup_too_new","message":"That backup was made by a newer version of kelpo"}})x",
       "the backup is from a newer version"},
      {BackupError(store::StoreError::io(std::make_error_code(std::errc::no_space_on_device))), 500,
       R"x({"error":{"code":"backup_failed","message":"Couldn't write the backup: No space left on device"}})x",
       "No space left on device"},
  };
  for (const auto& c : cases) {
    const ApiError api = error::map_backups_error(c.error);
    EXPECT_EQ(api.status, c.status) << c.text;
    EXPECT_EQ(api.body(), c.body);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

// A database failure is logged and answered as any store failure: internal, or, when the disk
// refused the write (13 is SQLITE_FULL), as a full disk.
TEST(BackupErrors, ADatabaseFailureIsLoggedAndAnsweredAsAStoreFailure) {
  const struct {
    BackupError error;
    int status;
    const char* code;
  } cases[] = {
      {BackupError(store::db::Error::sqlite(1, "no such table: setting")), 500, "internal_error"},
      {BackupError(store::db::Error::sqlite(13, "database or disk is full")), 507, "disk_full"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const ApiError api = error::map_backups_error(c.error);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(api.status, c.status);
    EXPECT_EQ(api.code, c.code);
    EXPECT_EQ(logged, "store error: " + c.error.text() + "\n");
  }
}

// What the backups page shows of a failed backup is in the owner's words: a full or failing
// disk and any database failure never as SQLite's text; a file error as the system names it.
TEST(BackupErrors, TheLastErrorIsInTheOwnersWords) {
  const struct {
    BackupError error;
    const char* shown;
  } cases[] = {
      {BackupError(store::db::Error::sqlite(13, "database or disk is full")),
       "The disk is full: free some space on it for the next backup"},
      {BackupError(store::StoreError::io(std::make_error_code(std::errc::no_space_on_device))),
       "The disk is full: free some space on it for the next backup"},
      {BackupError(store::db::Error::sqlite(778, "disk I/O error")),
       "The disk failed while the backup was made: check the hub PC's disk"},
      {BackupError(store::db::Error::sqlite(1, "no such table: setting")),
       "Something went wrong on the hub while making the backup"},
      {BackupError(store::StoreError::io(std::make_error_code(std::errc::not_a_directory))),
       "Not a directory"},
      {BackupError::too_new(), "the backup is from a newer version"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.owner_text(), c.shown) << c.error.text();
}

}  // namespace
}  // namespace kelpo::hub
