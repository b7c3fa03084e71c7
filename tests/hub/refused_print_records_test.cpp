#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "hub/committed_work_fixture.hpp"
#include "hub/late_records.hpp"
#include "hub/log_capture.hpp"
#include "hub/outbox.hpp"
#include "hub/waiting_records_file.hpp"
#include "store/direct_rows.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub {
namespace {

using testing::CommittedWork;

// Which write the disk refuses (SQLITE_FULL): the record of what a send printed, the record of
// what a start printed of a stopped hub's send, or the send's stored answer alone.
enum class Refused { request_print, start_print, stored_answer };
// How the hub that met the refusal ends before the disk takes writes again.
enum class Ending { killed, stopped, kept_running };

struct RefusalCase {
  const char* name;
  Refused refused;
  Ending ending;
};

// Bounded by far more than any loaded machine needs: the test waits on the state, never a time.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class RefusedPrintRecords : public CommittedWork,
                            public ::testing::WithParamInterface<RefusalCase> {
 protected:
  static void refuse_records(const store::Store& db) {
    store::testing::exec(
        db,
        "CREATE TRIGGER refuse_record BEFORE UPDATE ON outbox BEGIN SELECT kelpo_fail(13); END");
    store::testing::exec(
        db,
        "CREATE TRIGGER refuse_forget BEFORE DELETE ON outbox BEGIN SELECT kelpo_fail(13); END");
  }
  static void refuse_answers(const store::Store& db) {
    store::testing::exec(db,
                         "CREATE TRIGGER refuse_answer BEFORE UPDATE ON idempotency "
                         "BEGIN SELECT kelpo_fail(13); END");
  }
  static void free_space(const store::Store& db) {
    for (const char* trigger : {"refuse_record", "refuse_forget", "refuse_answer"}) {
      store::testing::exec(db, std::string("DROP TRIGGER IF EXISTS ") + trigger);
    }
  }
  // A hub's state on `db` whose late records wait in `folder`.
  std::shared_ptr<ServerState> state_on(const store::Store& db,
                                        const std::filesystem::path& folder) {
    auto state = std::make_shared<ServerState>();
    state->store.emplace(store::Store(db));
    state->clock = &clock_;
    state->pin_hasher = hasher_;
    state->replay_key = state_->replay_key;  // the data folder's, kept across starts
    state->late_records = std::make_shared<LateRecords>(db, std::chrono::milliseconds(20), folder);
    return state;
  }
  static store::Store copy_of(const store::Store& db, const std::filesystem::path& path) {
    auto copier = db.connect_apart();
    EXPECT_TRUE(copier);
    EXPECT_TRUE((*copier)->query("VACUUM INTO ?", path.string()).execute());
    auto opened = store::Store::open(path);
    EXPECT_TRUE(opened) << opened.error().text();
    return std::move(*opened);
  }
  std::int64_t owed(const store::Store& db) {
    return store::testing::scalar<std::int64_t>(db,
                                                "SELECT COUNT(*) FROM outbox WHERE state = 'owed'");
  }

  store::testing::TempDir folder_;     // the running hub's data folder
  store::testing::TempDir restarted_;  // where a killed hub's files are copied as it dies
};

// Whichever record the disk refuses and however the hub ends before space comes back, the send's
// ticket prints once, or twice where a stopped hub owed it to the start, never again: the
// refused record waits in memory and in the data folder's file, and is written once the disk
// takes writes, by the running hub or by the next start, which prints nothing then. A retry
// while the disk refuses is answered at once as the disk's (507), never `request_in_progress`
// until the takeover bound passes (the clock stands still here); once space is back it answers
// what the send answered.
TEST_P(RefusedPrintRecords, ATicketPrintsOnceMoreAtMostWhateverTheDiskRefused) {
  const RefusalCase& c = GetParam();
  const std::string body = "{}";
  std::shared_ptr<ServerState> live = state_;
  if (c.refused != Refused::start_print) {
    state_->late_records =
        std::make_shared<LateRecords>(held_store(), std::chrono::milliseconds(20), folder_.path());
  }
  auto first = router_on(state_, table_, "start-1");
  std::size_t tickets = 1;
  std::optional<store::Store> copy;
  ::testing::internal::CaptureStderr();
  if (c.refused == Refused::start_print) {
    copy_armed_ = true;  // the hub stops right after the send's commit
  } else if (c.refused == Refused::request_print) {
    refuse_records(held_store());
  } else {
    refuse_answers(held_store());
  }
  const auto answered = post(*first, "/orders/o/send", body, "k1", cal_token_);
  ASSERT_EQ(answered.status, 200) << answered.body;
  ASSERT_EQ(kitchen_.received(1).size(), 1u);
  std::string start = "start-1";
  if (c.refused == Refused::start_print) {
    ASSERT_FALSE(copy_armed_);
    // The later start, on the disk that is still full, prints what the stopped hub owed.
    copy.emplace(store::Store::open(copy_path()).value());
    refuse_records(*copy);
    live = state_on(*copy, folder_.path());
    start = "start-2";
    const auto ran = outbox::run_at_start(*copy, nullptr, clock_.now_ms(), live->late_records.get(),
                                          std::nullopt);
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_EQ(ran->printed, 1u);
    tickets = 2;
    ASSERT_EQ(kitchen_.received(2).size(), 2u);
  }
  const store::Store& db = *live->store;
  if (c.refused == Refused::stored_answer) {
    // The outcome alone goes through; the answer is what stays refused.
    ASSERT_TRUE(eventually([&] { return live->late_records->waiting() == 0; }));
  } else {
    EXPECT_EQ(live->late_records->waiting(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder_ / kWaitingRecordsFile));
  }

  auto retrying = router_on(live, table_, start);
  const auto refused = post(*retrying, "/orders/o/send", body, "k1", cal_token_);
  EXPECT_EQ(refused.status, 507) << refused.body;
  EXPECT_EQ(json(refused).find("error")->find("code")->as_string(), "disk_full");

  // The hub ends (or not); then the disk takes writes again.
  std::shared_ptr<ServerState> next = live;
  std::optional<store::Store> after_kill;
  if (c.ending == Ending::kept_running) {
    free_space(db);
    ASSERT_TRUE(eventually([&] { return live->late_records->waiting() == 0; }));
  } else if (c.ending == Ending::stopped) {
    retrying.reset();
    live->late_records.reset();  // its last try is refused: the records stay in the file
    free_space(db);
    next = state_on(db, folder_.path());
  } else {
    // What a kill leaves is the database and the folder's file as they stand: the dying hub
    // writes nothing more to either.
    after_kill.emplace(copy_of(db, restarted_ / "kelpo.db"));
    if (std::filesystem::exists(folder_ / kWaitingRecordsFile)) {
      std::filesystem::copy_file(folder_ / kWaitingRecordsFile, restarted_ / kWaitingRecordsFile);
    }
    free_space(*after_kill);
    next = state_on(*after_kill, restarted_.path());
  }
  const store::Store& now_db = *next->store;
  if (c.ending != Ending::kept_running) {
    ASSERT_TRUE(eventually([&] { return next->late_records->waiting() == 0; }));
    const auto ran = outbox::run_at_start(now_db, nullptr, clock_.now_ms(),
                                          next->late_records.get(), std::nullopt);
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_EQ(ran->printed, 0u);
  }
  EXPECT_EQ(owed(now_db), 0);

  auto after = router_on(next, table_, "start-3");
  const auto retried = post(*after, "/orders/o/send", body, "k1", cal_token_);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(retried.status, 200) << retried.body;
  EXPECT_EQ(retried.body, answered.body);
  EXPECT_EQ(kitchen_.received().size(), tickets);
  EXPECT_EQ(store::testing::scalar<std::int64_t>(now_db, "SELECT COUNT(*) FROM outbox"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedPrintRecords,
    ::testing::Values(
        RefusalCase{"request_print_killed", Refused::request_print, Ending::killed},
        RefusalCase{"request_print_stopped", Refused::request_print, Ending::stopped},
        RefusalCase{"request_print_kept_running", Refused::request_print, Ending::kept_running},
        RefusalCase{"start_print_killed", Refused::start_print, Ending::killed},
        RefusalCase{"start_print_stopped", Refused::start_print, Ending::stopped},
        RefusalCase{"start_print_kept_running", Refused::start_print, Ending::kept_running},
        RefusalCase{"stored_answer_killed", Refused::stored_answer, Ending::killed},
        RefusalCase{"stored_answer_stopped", Refused::stored_answer, Ending::stopped},
        RefusalCase{"stored_answer_kept_running", Refused::stored_answer, Ending::kept_running}),
    [](const auto& info) { return std::string(info.param.name); });

// A database copied from another hub or data folder owes this hub nothing: its owed ticket is
// marked not to print at the start, which logs it, and a retry of its request answers the kept
// answer printing nothing. The hub that owed it prints it.
TEST_F(CommittedWork, AStartPrintsNoJobAnotherHubOrFolderOwed) {
  const auto owing = outbox::owing_hub_of("key-a", "/data/a");
  struct Case {
    const char* name;
    std::string starting;
    std::size_t printed;
  };
  const Case cases[] = {
      {"the same hub and folder", owing, 1},
      {"another hub's replay key", outbox::owing_hub_of("key-b", "/data/a"), 0},
      {"another data folder", outbox::owing_hub_of("key-a", "/data/b"), 0},
  };
  // The running hub names itself as the one owing its database's jobs.
  ASSERT_TRUE(outbox::run_at_start(held_store(), nullptr, clock_.now_ms(), nullptr, owing));
  auto first = router_on(state_, table_, "start-1");
  copy_armed_ = true;
  const auto answered = post(*first, "/orders/o/send", "{}", "k1", cal_token_);
  ASSERT_EQ(answered.status, 200) << answered.body;
  ASSERT_FALSE(copy_armed_);
  std::size_t kitchen = 1;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = copy_dir_ / ("copy-" + std::to_string(++n) + ".db");
    std::filesystem::copy_file(copy_path(), path);
    auto copy = store::Store::open(path).value();
    testing::LogCapture log;
    auto ran = outbox::run_at_start(copy, nullptr, clock_.now_ms(), nullptr, c.starting);
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_EQ(ran->printed, c.printed);
    kitchen += c.printed;
    EXPECT_EQ(kitchen_.received(kitchen).size(), kitchen);
    EXPECT_EQ(log.count("1 print jobs owed by another hub or data folder will not print (the "
                        "database was copied from it)"),
              c.printed == 0 ? 1 : 0);
    EXPECT_EQ(store::testing::scalar<std::int64_t>(
                  copy, "SELECT COUNT(*) FROM outbox WHERE state = 'owed'"),
              0);
    // Nor does a later start of this hub, nor the request's retry.
    ran = outbox::run_at_start(copy, nullptr, clock_.now_ms(), nullptr, c.starting);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->printed, 0u);
    auto later = std::make_shared<ServerState>();
    later->store.emplace(store::Store(copy));
    later->clock = &clock_;
    later->pin_hasher = hasher_;
    later->replay_key = state_->replay_key;
    auto retry = router_on(later, table_, "start-2");
    const auto retried = post(*retry, "/orders/o/send", "{}", "k1", cal_token_);
    EXPECT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(kitchen_.received().size(), kitchen);
  }
}

}  // namespace
}  // namespace kelpo::hub
