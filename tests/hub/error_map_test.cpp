#include "hub/errors/common.hpp"
#include "hub/errors/online.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/setup/records.hpp"

namespace kelpo::hub {
namespace {

TEST(ErrorMap, StoreFailuresOfEveryKindAreInternalAndLoggedOnly) {
  const std::vector<store::StoreError> errors = {
      store::StoreError(store::db::Error::sqlite(1, "no such table: location")),
      store::StoreError(store::MigrateError{"migration 6 was previously applied but has been "
                                            "modified"}),
      store::StoreError::io(std::make_error_code(std::errc::permission_denied)),
      store::StoreError::json("setting", "expected value at line 1 column 1"),
  };
  for (const auto& e : errors) {
    ::testing::internal::CaptureStderr();
    const auto api = error::map_store_error(e);
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(api.status, 500);
    EXPECT_EQ(api.body(),
              R"({"error":{"code":"internal_error","message":"Something went wrong on the hub"}})");
    EXPECT_EQ(err, "store error: " + e.text() + "\n");
  }
}

// A write the disk refused says so, by why, and is still logged: SQLite's codes (13 is
// SQLITE_FULL, 778 SQLITE_IOERR_WRITE, 266 SQLITE_IOERR_READ, 11 SQLITE_CORRUPT, 26
// SQLITE_NOTADB), a file operation's errors and a data folder gone from its path.
TEST(ErrorMap, AWriteTheDiskRefusedSaysWhy) {
  constexpr const char* kFull =
      R"({"error":{"code":"disk_full","message":"The hub's disk is full: free some space on the hub PC"}})";
  constexpr const char* kFailing =
      R"({"error":{"code":"storage_unavailable","message":"The hub cannot use its disk right now: check the hub PC's disk"}})";
  constexpr const char* kDamaged =
      R"({"error":{"code":"database_damaged","message":"The hub's database is damaged: check the hub PC's disk and restore a backup"}})";
  constexpr const char* kGone =
      R"({"error":{"code":"data_folder_gone","message":"The hub cannot keep its data: the data folder was moved or deleted; put it back where it was"}})";
  const struct {
    store::StoreError error;
    int status;
    const char* body;
  } cases[] = {
      {store::StoreError(store::db::Error::sqlite(13, "database or disk is full")), 507, kFull},
      {store::StoreError::io(std::make_error_code(std::errc::no_space_on_device)), 507, kFull},
      {store::StoreError::io(std::error_code(EDQUOT, std::generic_category())), 507, kFull},
      {store::StoreError(store::db::Error::sqlite(778, "disk I/O error")), 503, kFailing},
      {store::StoreError(store::db::Error::sqlite(266, "disk I/O error")), 503, kFailing},
      {store::StoreError::io(std::make_error_code(std::errc::io_error)), 503, kFailing},
      {store::StoreError::io(std::make_error_code(std::errc::read_only_file_system)), 503,
       kFailing},
      {store::StoreError(store::db::Error::sqlite(11, "database disk image is malformed")), 503,
       kDamaged},
      {store::StoreError(store::db::Error::sqlite(26, "file is not a database")), 503, kDamaged},
      {store::StoreError(store::db::Error::files_gone()), 503, kGone},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const auto api = error::map_store_error(c.error);
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(api.status, c.status) << c.error.text();
    EXPECT_EQ(api.body(), c.body);
    EXPECT_EQ(err, "store error: " + c.error.text() + "\n");
  }
}

// A plugin's failures answer by kind, without details; only a failure that carries its own text
// leaves one line naming it on standard error (a store failure logs as any store error).
TEST(ErrorMap, PluginFailuresAnswerByKindAndLogTheirCause) {
  using plugins::PluginError;
  const store::StoreError store_failure(store::db::Error::sqlite(1, "no such table: plugin_kv"));
  const struct {
    const char* name;
    PluginError failure;
    int status;
    std::string body;
    std::string logged;
  } cases[] = {
      {"store", PluginError(store_failure), 500,
       R"({"error":{"code":"internal_error","message":"Something went wrong on the hub"}})",
       "store error: " + store_failure.text() + "\n"},
      {"unsupported", PluginError::unsupported(), 409,
       R"({"error":{"code":"plugin_unsupported","message":"This plugin doesn't do that"}})", ""},
      {"not connected", PluginError::not_connected(), 409,
       R"({"error":{"code":"plugin_not_connected",)"
       R"("message":"This plugin isn't connected to its account"}})",
       ""},
      {"cloud", PluginError::cloud("connect answered 503 Service Unavailable"), 502,
       R"({"error":{"code":"plugin_cloud_unreachable","message":"Couldn't reach the plugin's )"
       R"(service. Check the internet connection and try again"}})",
       "plugin cloud error: connect answered 503 Service Unavailable\n"},
      {"other", PluginError::other("the link no longer reads"), 500,
       R"({"error":{"code":"internal_error","message":"Something went wrong on the hub"}})",
       "plugin error: the link no longer reads\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const auto api = error::map_plugin_error(c.failure);
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(api.status, c.status);
    EXPECT_EQ(api.body(), c.body);
    EXPECT_EQ(err, c.logged);
  }
}

TEST(ErrorMap, FieldErrorsBecomeOneValidationAnswerInOrder) {
  const core::FieldErrors errors = {{"restaurantName", "required"},
                                    {"taxRates.1.name", "duplicate"},
                                    {"taxRates", "one_default_required"}};
  const auto api = error::map_field_errors(errors);
  EXPECT_EQ(api.status, 422);
  EXPECT_EQ(api.body(),
            R"({"error":{"code":"validation_failed","details":{"fields":[)"
            R"({"code":"required","field":"restaurantName"},)"
            R"({"code":"duplicate","field":"taxRates.1.name"},)"
            R"({"code":"one_default_required","field":"taxRates"}]},)"
            R"("message":"invalid input (restaurantName: required, taxRates.1.name: duplicate, )"
            R"j(taxRates: one_default_required)"}})j");
}

TEST(ErrorMap, BodyReadErrorsKeepTheReadersClassAndMessage) {
  struct Case {
    std::string body;
    std::uint16_t status;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"{", 400, "invalid_json"},
      {"[1]", 422, "invalid_body"},
      {R"({"restaurantName":1})", 422, "invalid_body"},
  };
  for (const auto& c : cases) {
    const auto read = core::json::read<core::SetupInput>(c.body);
    ASSERT_FALSE(read) << c.body;
    const auto api = error::map_read_error(read.error());
    EXPECT_EQ(api.status, c.status) << c.body;
    EXPECT_EQ(api.code, c.code) << c.body;
    EXPECT_EQ(api.message, read.error().api_message()) << c.body;
    EXPECT_FALSE(api.details);
  }
}

}  // namespace
}  // namespace kelpo::hub
