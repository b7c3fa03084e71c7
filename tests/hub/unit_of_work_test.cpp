#include "hub/api/unit_of_work.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/api/router.hpp"
#include "hub/outbox.hpp"
#include "staff_hub_fixture.hpp"
#include "store/db/query.hpp"
#include "store/direct_rows.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"
#include "store/try.hpp"

namespace kelpo::hub {
namespace {

// A unit of work on a real store with a table `t`; the step, when joined, writes 'step' in every
// transaction that runs it and 'answer' (the answer's body) before the frame's commit.
class UnitOfWorkTest : public ::testing::Test {
 protected:
  class Step final : public UnitOfWork::Step {
   public:
    store::StoreResult<void> begun(store::db::WriteTransaction& tx) override {
      ++begun_runs;
      if (fail_begin) return std::unexpected(store::db::Error::row_not_found());
      KELPO_TRY(tx.query("INSERT INTO t (what) VALUES ('step')").execute());
      return {};
    }
    store::StoreResult<void> answered(store::db::WriteTransaction& tx,
                                      const Response& answer) override {
      KELPO_TRY(tx.query("INSERT INTO t (what) VALUES (?)", answer.body).execute());
      return {};
    }
    outbox::Owner owner() const override { return {"local", "k"}; }
    int begun_runs = 0;
    bool fail_begin = false;
  };

  void SetUp() override {
    auto opened = store::Store::open(dir / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store.emplace(std::move(*opened));
    auto tx = store->begin();
    ASSERT_TRUE(tx && tx->query("CREATE TABLE t (what TEXT NOT NULL)").execute());
    ASSERT_TRUE(tx->commit());
  }

  std::string rows() {
    auto all =
        store->query("SELECT group_concat(what, ',') FROM (SELECT what FROM t ORDER BY rowid)")
            .fetch_scalar<std::optional<std::string>>();
    return all ? all->value_or("") : "error: " + all.error().text();
  }

  static void insert(UnitOfWork& unit, std::string_view what) {
    auto tx = unit.write();
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE((*tx)->query("INSERT INTO t (what) VALUES (?)", what).execute());
  }

  store::testing::TempDir dir;
  std::optional<store::Store> store;
};

UnitOfWork::Ending plain_ending() { return UnitOfWork::Ending{}; }

store::StoreResult<void> insert_in(store::db::WriteTransaction& tx, std::string_view what) {
  KELPO_TRY(tx.query("INSERT INTO t (what) VALUES (?)", what).execute());
  return {};
}

// One transaction for all of a request's writes, with the step at its start; a rolled-back
// transaction takes the step with it and the next one runs it again; once committed (a write
// apart) it is not run again.
TEST_F(UnitOfWorkTest, TheStepRunsInEachTransactionUntilOneCommits) {
  UnitOfWork unit(&*store);
  Step step;
  unit.join(step);
  insert(unit, "rolled back");
  unit.rollback();
  EXPECT_FALSE(unit.step_committed());
  ASSERT_TRUE(unit.write_apart([&](store::db::WriteTransaction& tx) -> store::StoreResult<void> {
    KELPO_TRY(insert_in(tx, "first"));
    KELPO_TRY(insert_in(tx, "same transaction"));
    EXPECT_EQ(rows(), "");  // nothing is committed while the step runs
    return {};
  }));
  EXPECT_TRUE(unit.step_committed());
  insert(unit, "after");
  const Response answer = unit.finish(Response::json(201, "answer"), plain_ending());
  unit.leave();
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(step.begun_runs, 2);
  EXPECT_EQ(rows(), "step,first,same transaction,after,answer");
}

TEST_F(UnitOfWorkTest, AFailingStepFailsTheWriteAndLeavesNothingOpen) {
  UnitOfWork unit(&*store);
  Step step;
  step.fail_begin = true;
  unit.join(step);
  EXPECT_FALSE(unit.write());
  EXPECT_FALSE(unit.open());
  unit.leave();
  // The writer is free again: a write of another caller does not wait for this unit.
  auto other = store->begin();
  ASSERT_TRUE(other) << other.error().text();
  ASSERT_TRUE(other->query("INSERT INTO t (what) VALUES ('other')").execute());
  ASSERT_TRUE(other->commit());
  EXPECT_EQ(rows(), "other");
}

// Only a 2xx answer commits, with the step's answer in the same transaction; a handler that
// wrote nothing has the answer kept in a transaction of its own.
TEST_F(UnitOfWorkTest, TheFrameCommitsOnlyASuccessAndItsAnswerWithIt) {
  struct Case {
    const char* name;
    std::uint16_t status;
    bool writes;
    const char* rows;
  };
  const Case cases[] = {
      {"created", 201, true, "step,wrote,created"},
      {"no content", 204, true, "step,wrote,no content"},
      {"refused", 409, true, ""},
      {"failed", 500, true, ""},
      {"wrote nothing", 200, false, "wrote nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::testing::exec(*store, "DELETE FROM t");
    UnitOfWork unit(&*store);
    Step step;
    unit.join(step);
    if (c.writes) insert(unit, "wrote");
    Response answer = Response::json(c.status, c.name);
    EXPECT_EQ(unit.finish(std::move(answer), plain_ending()).status, c.status);
    unit.leave();
    EXPECT_FALSE(unit.open());
    EXPECT_EQ(rows(), c.rows);
  }
}

// A route that commits before its answer: the effect runs once the work stands, the answer
// steps give the answer that is stored (after the commit, with the claim still in flight), and
// a refusal runs neither and leaves nothing.
TEST_F(UnitOfWorkTest, AfterTheCommitTheEffectsRunAndTheStepsGiveTheStoredAnswer) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::uint16_t answered;
    const char* seen;  // the rows the effect and the step saw committed, in that order
    const char* rows;
  };
  const Case cases[] = {
      {"success", 201, 200, "step,wrote|step,wrote", "step,wrote,given by the step"},
      {"refusal", 409, 409, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::testing::exec(*store, "DELETE FROM t");
    UnitOfWork unit(&*store);
    Step step;
    unit.join(step);
    insert(unit, "wrote");
    std::string seen;
    unit.after_commit([&] { seen += rows(); });
    unit.answer_after_commit([&](Response) {
      seen += "|" + rows();
      return Response::json(200, "given by the step");
    });
    UnitOfWork::Ending ending;
    ending.before_answer = true;
    const Response answer = unit.finish(Response::json(c.status, "as it stood"), ending);
    unit.leave();
    EXPECT_EQ(answer.status, c.answered);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(store->query("SELECT COUNT(*) FROM committed_answer")
                  .fetch_scalar<std::int64_t>()
                  .value_or(-1),
              0);
  }
}

// The answer of a request that owes print jobs carries the failures in its own top-level
// `printErrors` member; every other byte of the answer stays as it was written.
TEST(PrintErrors, FailuresFillTheAnswersOwnMemberAndLeaveEveryOtherByteAlone) {
  const std::vector<core::PrintFailure> failed{{"kp", "Kitchen", "timeout", "No answer"}};
  const std::string filled =
      R"([{"printerId":"kp","printerName":"Kitchen","code":"timeout","message":"No answer"}])";
  struct Case {
    const char* name;
    std::string body;
    std::vector<core::PrintFailure> failures;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"member in the middle", R"({"b":1,"printErrors":[],"a":"x"})", failed,
       R"({"b":1,"printErrors":)" + filled + R"(,"a":"x"})"},
      {"spaces and numbers as written", R"({"z" : 1.50, "printErrors" : [ ] })", failed,
       R"({"z" : 1.50, "printErrors" : )" + filled + " }"},
      {"only a nested member", R"({"order":{"printErrors":[]},"id":"1"})", failed,
       R"({"order":{"printErrors":[]},"id":"1"})"},
      {"no member", R"({"id":"1"})", failed, R"({"id":"1"})"},
      {"nothing failed", R"({"printErrors":[]})", {}, R"({"printErrors":[]})"},
      {"no object", "[]", failed, "[]"},
      {"no body", "", failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outbox::fill_print_errors(Response::json(200, c.body), c.failures).body, c.expected);
  }
}

// A commit may wait for the writers queued behind it, which may wait for a read connection: one
// taken during the request and still held at its commit is a fault, and nothing is committed. A
// connection the thread held before the unit began is not the request's.
TEST_F(UnitOfWorkTest, ACommitWithAReadConnectionOfTheRequestHeldIsAFault) {
  auto before = store->acquire();
  ASSERT_TRUE(before);
  const std::vector<std::pair<const char*, std::function<void(UnitOfWork&)>>> commits = {
      {"a write apart",
       [](UnitOfWork& unit) {
         (void)unit.write_apart(
             [](store::db::WriteTransaction& tx) { return insert_in(tx, "held"); });
       }},
      {"the frame's commit",
       [](UnitOfWork& unit) {
         insert(unit, "held");
         (void)unit.finish(Response::empty(204), plain_ending());
       }},
  };
  for (const auto& [name, commit] : commits) {
    SCOPED_TRACE(name);
    UnitOfWork unit(&*store);
    {
      auto lease = store->acquire();
      ASSERT_TRUE(lease);
      EXPECT_THROW(commit(unit), core::Fault);
    }
    unit.rollback();
    insert(unit, name);
    // The lease back, the same commit goes through.
    ASSERT_EQ(unit.finish(Response::empty(204), plain_ending()).status, 204);
  }
  EXPECT_EQ(rows(), "a write apart,the frame's commit");
}

// Every write transaction of the store checks it at its own commit, a background writer's as a
// request's: a read connection taken after the transaction began and held into its commit is a
// fault, and nothing commits; one held since before it began is the caller's own.
TEST_F(UnitOfWorkTest, EveryCommitOfTheStoreRefusesAReadConnectionTakenAndHeldAcrossIt) {
  {
    auto tx = store->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(insert_in(*tx, "held across"));
    auto lease = store->acquire();
    ASSERT_TRUE(lease);
    EXPECT_THROW((void)tx->commit(), core::Fault);
  }
  {
    auto before = store->acquire();
    ASSERT_TRUE(before);
    auto tx = store->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(insert_in(*tx, "held before"));
    EXPECT_TRUE(tx->commit());
  }
  EXPECT_EQ(rows(), "held before");
}

// A handler's view of the store reads and never begins a write, nor turns back into the store:
// its writes go through the request's unit.
template <class View>
concept BeginsWrites = requires(const View& view) {
  view.begin();
};
static_assert(BeginsWrites<store::Store>);
static_assert(!BeginsWrites<store::ReadView>);
static_assert(!std::is_convertible_v<store::ReadView, const store::Store&>);
static_assert(std::is_same_v<decltype(std::declval<const Context&>().store()), store::ReadView>);

// The shared state a handler is given (`Context::hub()`, a const view) reads its store and
// never reaches the store itself; the frame and the idempotency layer, which hold the state as
// their own, do.
template <class Slot>
concept ReachesTheStore = requires(Slot& slot) {
  { *slot } -> std::convertible_to<const store::Store&>;
};
static_assert(ReachesTheStore<StoreSlot>);
static_assert(!ReachesTheStore<const StoreSlot>);
static_assert(
    std::is_same_v<decltype(std::declval<const ServerState&>().store.read()), store::ReadView>);

// Handlers through the router: the context's read connection goes back before the frame commits,
// and a read connection the handler keeps past its return, or holds into a write apart, is caught
// there: the request answers 500 and none of its writes stands.
class FrameCommitTest : public UnitOfWorkTest {
 protected:
  // A writer of the handler's own, in its own transaction, as a backup's or a plugin's.
  Handler writes_on_its_own() {
    return [](Context& ctx, OwnWriter writer) -> Result {
      KELPO_TRY_ASSIGN(auto tx, writer.store().begin());
      KELPO_TRY(insert_in(tx, ctx.request().path));
      KELPO_TRY(tx.commit());
      return Response::json(201, "{}");
    };
  }

  void SetUp() override {
    UnitOfWorkTest::SetUp();
    state->store.emplace(std::move(*store));
    store.reset();
    auto table = std::make_shared<RouteTable>();
    table->add(Route{.method = Method::post,
                     .path = "/writes",
                     .access = device_only(),
                     .handler = [this](Context& ctx) -> Result {
                       const std::string how = ctx.request().body;
                       KELPO_TRY_ASSIGN(auto* db, ctx.db());
                       KELPO_TRY(db->query("SELECT COUNT(*) FROM t").fetch_scalar<std::int64_t>());
                       const auto write = [&](store::db::WriteTransaction& tx) {
                         return insert_in(tx, how);
                       };
                       if (how == "writes apart holding a snapshot") {
                         KELPO_TRY_ASSIGN(auto snapshot, ctx.store().begin_read());
                         KELPO_TRY(ctx.write_apart(write));
                       } else if (how == "writes apart after its reads") {
                         KELPO_TRY(ctx.write_apart(write));
                       } else {
                         KELPO_TRY_ASSIGN(auto* tx, ctx.write());
                         KELPO_TRY(write(*tx));
                       }
                       if (how == "keeps a lease") {
                         auto lease = ctx.store().acquire();
                         if (lease) kept.emplace(std::move(*lease));
                       }
                       return Response::json(201, "{}");
                     }});
    // Routes declared to write nothing whose handler writes all the same.
    const auto writes_anyway = [](Context& ctx) -> Result {
      KELPO_TRY_ASSIGN(auto* tx, ctx.write());
      KELPO_TRY(insert_in(*tx, ctx.request().path));
      return Response::json(200, "{}");
    };
    table->add(Route{.method = Method::get,
                     .path = "/reads",
                     .access = device_only(),
                     .handler = writes_anyway});
    table->add(Route{.method = Method::post,
                     .path = "/quote",
                     .access = device_only(),
                     .idempotency = Idempotency::exempt_changes_nothing,
                     .handler = writes_anyway});
    table->add(Route{.method = Method::post,
                     .path = "/escapes",
                     .access = device_only(),
                     .handler = [](Context& ctx) -> Result {
                       const std::string how = ctx.request().body;
                       KELPO_TRY_ASSIGN(auto* tx, ctx.write());
                       KELPO_TRY(insert_in(*tx, how));
                       KELPO_TRY_ASSIGN(auto* db, ctx.db());
                       store::db::Connection& reader = *db;
                       const std::string insert = "INSERT INTO t (what) VALUES ('" + how + "')";
                       // Each tries to make the write stand, or a reader write, whatever the
                       // answer; its own outcome is not looked at.
                       if (how == "commits by a built text") {
                         (void)tx->query(std::string("COMMIT")).execute();
                       } else if (how == "ends the shared transaction") {
                         (void)tx->connection().execute_batch("COMMIT");
                       } else if (how == "releases the shared savepoint") {
                         (void)tx->connection().execute_batch("RELEASE part");
                       } else if (how == "attaches a file") {
                         (void)tx->connection().execute_batch("ATTACH ':memory:' AS other");
                       } else if (how == "switches its reader to writing") {
                         (void)reader.execute_batch("PRAGMA query_only = 0; " + insert);
                       } else if (how == "switches a leased reader to writing") {
                         auto lease = ctx.store().acquire();
                         if (lease) (void)(*lease)->execute_batch("PRAGMA query_only = 0");
                         if (lease) (void)(*lease)->query(insert).execute();
                       } else if (how == "writes through a common table expression") {
                         (void)reader.query("WITH v AS (SELECT 1) " + insert).execute();
                       } else if (how == "begins a write of its own") {
                         ctx.release_db();
                         auto& hub = const_cast<ServerState&>(ctx.hub());  // NOLINT
                         auto own = hub.store->begin();
                         if (own) (void)own->query(insert).execute();
                         if (own) (void)own->commit();
                       }
                       return ApiError(409, "conflict", "refused after the attempt");
                     }});
    table->add(Route{.method = Method::post,
                     .path = "/declared-writer",
                     .access = device_only(),
                     .writers = Writers::also_its_own,
                     .handler = writes_on_its_own()});
    router.emplace(
        table,
        std::vector<Layer>{idempotency::layer(state, "0190f5a2-0000-7000-8000-0000000000aa")},
        state);
  }

  Response post(const std::string& body, const std::string& path = "/api/v1/writes") {
    Request r;
    r.method = Method::post;
    r.path = path;
    r.body = body;
    r.headers.add("Idempotency-Key", body);
    return router->handle(r);
  }

  std::int64_t count(const std::string& sql) {
    return state->store->query(sql).fetch_scalar<std::int64_t>().value();
  }

  std::shared_ptr<ServerState> state = std::make_shared<ServerState>();
  std::optional<Router> router;
  std::optional<store::db::PooledConnection> kept;
};

TEST_F(FrameCommitTest, AReadConnectionHeldIntoTheCommitIsCaught) {
  struct Case {
    const char* how;
    std::uint16_t status;
    std::int64_t rows;
  };
  const Case cases[] = {
      {"reads then writes", 201, 1},
      {"writes apart after its reads", 201, 1},
      {"keeps a lease", 500, 0},
      {"writes apart holding a snapshot", 500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const Response answer = post(c.how);
    kept.reset();
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM t WHERE what = '" + std::string(c.how) + "'"), c.rows);
    // A success is answered once and kept; a fault gives the claim up for a clean retry.
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE key = '" + std::string(c.how) + "'"),
              c.rows);
  }
}

// A handler's statements cannot end, begin or mark the request's transaction, change a
// connection's pragmas or attach, whatever text it builds: after each attempt the request
// answers its refusal, none of its writes stands, the writer goes on, and no reader writes.
TEST_F(FrameCommitTest, AHandlerCannotMakeAWriteStandUnderARefusal) {
  const struct {
    const char* how;
    std::uint16_t status;  // its own refusal, or a fault's 500 where the attempt itself is one
  } cases[] = {
      {"commits by a built text", 409},
      {"ends the shared transaction", 409},
      {"releases the shared savepoint", 409},
      {"attaches a file", 409},
      {"switches its reader to writing", 409},
      {"switches a leased reader to writing", 409},
      {"writes through a common table expression", 409},
      {"begins a write of its own", 500},
  };
  for (const auto& [how, status] : cases) {
    SCOPED_TRACE(how);
    ::testing::internal::CaptureStderr();
    const Response answer = post(how, "/api/v1/escapes");
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer.status, status) << answer.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM t WHERE what = '" + std::string(how) + "'"), 0);
    EXPECT_EQ(post("reads then writes " + std::string(how)).status, 201);
    // Every read connection the pool has open still refuses a write.
    const store::db::Pool& readers = state->store->pool();
    std::vector<store::db::PooledConnection> leases;
    while (leases.size() < readers.size()) {
      auto lease = readers.acquire();
      ASSERT_TRUE(lease);
      leases.push_back(std::move(*lease));
    }
    for (auto& lease : leases) {
      auto wrote = lease->query("INSERT INTO t (what) VALUES ('from a reader')").execute();
      ASSERT_FALSE(wrote);
      EXPECT_EQ(wrote.error().kind(), store::db::Error::Kind::WriteOnReader);
    }
  }
}

// A route declared to write nothing (a GET, a POST exempt from idempotency for that reason) is
// held to it: its handler's write is a fault, answered 500, and nothing of it stands.
TEST_F(FrameCommitTest, ARouteDeclaredToWriteNothingCannotWrite) {
  const struct {
    Method method;
    const char* path;
  } cases[] = {{Method::get, "/api/v1/reads"}, {Method::post, "/api/v1/quote"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request r;
    r.method = c.method;
    r.path = c.path;
    ::testing::internal::CaptureStderr();
    const Response answer = router->handle(r);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer.status, 500) << answer.body;
    EXPECT_NE(logged.find("a route declared to write nothing began a write"), std::string::npos)
        << logged;
    EXPECT_EQ(count("SELECT COUNT(*) FROM t WHERE what = '" + std::string(c.path) + "'"), 0);
  }
}

// Only a route that declares a writer of its own is handed the hub's writer, as its handler's
// parameter; a route whose declaration and handler disagree is refused as the table is built.
TEST_F(FrameCommitTest, OnlyARouteThatDeclaresAWriterOfItsOwnIsHandedOne) {
  const char* path = "/api/v1/declared-writer";
  ::testing::internal::CaptureStderr();
  const Response answer = post(path, path);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer.status, 201) << answer.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM t WHERE what = '" + std::string(path) + "'"), 1);

  RouteTable table;
  EXPECT_THROW(table.add(Route{.method = Method::post,
                               .path = "/undeclared-writer",
                               .access = device_only(),
                               .handler = writes_on_its_own()}),
               std::logic_error);
  EXPECT_THROW(table.add(Route{.method = Method::post,
                               .path = "/writer-never-taken",
                               .access = device_only(),
                               .writers = Writers::also_its_own,
                               .handler = [](Context&) -> Result { return Response::empty(204); }}),
               std::logic_error);
  EXPECT_TRUE(table.routes().empty());
}

// A guarded POST whose handler once committed by itself (creating a staff member): its writes,
// the claim and the stored answer are one transaction now, so an answer that cannot be stored
// leaves none of the handler's rows, and the retry runs afresh and makes the member once.
class GuardedPostTest : public testing::StaffHubTest {
 protected:
  void SetUp() override {
    StaffHubTest::SetUp();
    Layer device = [](Request& r, const Next& next) -> Response {
      r.device = std::make_shared<CurrentDevice>(CurrentDevice{.id = "reg-1", .kind = "register"});
      return next(r);
    };
    router_ = std::make_unique<Router>(
        table_, std::vector<Layer>{device, idempotency::layer(state_)}, state_);
    manager_token_ = sign_in(add_staff("Mia", "manager"));
  }

  Response create_staff() {
    Request r;
    r.method = Method::post;
    r.path = "/api/v1/staff";
    r.headers.add("Content-Type", "application/json");
    r.headers.add("X-Staff-Session", manager_token_);
    r.headers.add("Idempotency-Key", "new-cashier");
    r.body = R"({"name":"Ana","role":"cashier","pin":"12345"})";
    return router_->handle(r);
  }

  std::string manager_token_;
};

TEST_F(GuardedPostTest, AnAnswerThatCannotBeStoredLeavesNoneOfTheHandlersRows) {
  const auto events_before = scalar<std::int64_t>("SELECT COUNT(*) FROM event");
  exec(
      "CREATE TRIGGER refuse_answer BEFORE UPDATE OF status ON idempotency"
      " WHEN NEW.status IS NOT NULL BEGIN SELECT RAISE(ABORT, 'answer refused'); END");
  exec(
      "CREATE TRIGGER refuse_answered_row BEFORE INSERT ON idempotency"
      " WHEN NEW.status IS NOT NULL BEGIN SELECT RAISE(ABORT, 'answer refused'); END");
  ::testing::internal::CaptureStderr();
  const Response refused = create_staff();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused.status, 500) << refused.body;
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM staff WHERE name = 'Ana'"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event"), events_before);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM idempotency"), 0);

  exec("DROP TRIGGER refuse_answer");
  exec("DROP TRIGGER refuse_answered_row");
  const Response created = create_staff();
  EXPECT_EQ(created.status, 201) << created.body;
  const Response replayed = create_staff();
  EXPECT_EQ(replayed.headers.find("idempotent-replayed"), "true");
  EXPECT_EQ(replayed.body, created.body);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM staff WHERE name = 'Ana'"), 1);
}

}  // namespace
}  // namespace kelpo::hub
