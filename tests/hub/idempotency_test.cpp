#include "hub/api/idempotency.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/token.hpp"
#include "hub/replay_key.hpp"
#include "store/db/query.hpp"
#include "store/direct_rows.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"
#include "store/try.hpp"

namespace kelpo::hub {
namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;
// The start the layer under test serves.
constexpr std::string_view kHubStart = "0190f5a2-0000-7000-8000-0000000000aa";

// A router with test routes behind the idempotency layer alone, over a real store.
class IdempotencyLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    state->store.emplace(std::move(*opened));
    state->clock = &clock;

    auto table = std::make_shared<RouteTable>();
    auto add = [&](Method method, std::string path, Handler handler,
                   Idempotency idempotency = Idempotency::guarded,
                   Commit commit = Commit::with_answer) {
      table->add(Route{.method = method,
                       .path = std::move(path),
                       .access = device_only(),
                       .idempotency = idempotency,
                       .commit = commit,
                       .handler = std::move(handler)});
    };
    add(Method::post, "/things", [this](Context& ctx) -> Result {
      const int n = ++runs;
      Response res = Response::json(201, "{\"run\":" + std::to_string(n) + "}");
      res.headers.add("x-handler", ctx.request().body);
      return res;
    });
    add(Method::put, "/things", [this](Context&) -> Result {
      ++runs;
      return Response::empty(204);
    });
    add(Method::get, "/listed", [this](Context&) -> Result {
      ++runs;
      return Response::empty(204);
    });
    add(
        Method::post, "/sessions",
        [this](Context&) -> Result {
          ++runs;
          return Response::json(201, R"({"token":"secret"})");
        },
        Idempotency::exempt_secret_answer);
    add(Method::post, "/fails", [this](Context&) -> Result {
      ++runs;
      return Response::json(503, "{}");
    });
    add(Method::post, "/slow", [this](Context&) -> Result {
      // Only the first run blocks, so a wrongful second run shows as an answer.
      if (++runs == 1) {
        slow_started.count_down();
        slow_release.wait();
      }
      return Response::json(200, R"({"slow":true})");
    });
    // Writes a row apart, standing whatever it answers; after that commit it looks at what the
    // key's row shows, then answers. A body "rolled back" writes it with the request instead and
    // refuses.
    add(Method::post, "/writes", [this](Context& ctx) -> Result {
      ++runs;
      const std::string body = ctx.request().body;
      if (body == "rolled back") {
        auto tx = ctx.write();
        EXPECT_TRUE(tx) << tx.error().text();
        EXPECT_TRUE((*tx)->query("INSERT INTO kv (k) VALUES (?)", body).execute());
        return Response::json(409, R"({"no":1})");
      }
      EXPECT_TRUE(ctx.write_apart([&](store::db::WriteTransaction& tx) -> store::StoreResult<void> {
        KELPO_TRY(tx.query("INSERT INTO kv (k) VALUES (?)", body).execute());
        return {};
      }));
      seen_claim =
          state->store->query("SELECT COUNT(*) FROM idempotency WHERE key = 'w' AND status IS NULL")
              .fetch_scalar<std::int64_t>()
              .value();
      if (body == "fails") return Response::json(500, "{}");
      return Response::json(201, R"({"wrote":true})");
    });
    // The same, its commit left to the frame: nothing but the answer follows it, unless the
    // body asks to read after the commit (a step of the answer, on a route that commits before
    // its answer) or to lose the table the answer goes to.
    add(
        Method::post, "/writes-last",
        [this](Context& ctx) -> Result {
          ++runs;
          const std::string& body = ctx.request().body;
          auto tx = ctx.write();
          EXPECT_TRUE(tx) << tx.error().text();
          EXPECT_TRUE((*tx)->query("INSERT INTO kv (k) VALUES (?)", body).execute());
          if (body == "loses table") EXPECT_TRUE((*tx)->query("DROP TABLE idempotency").execute());
          if (body == "reads") {
            ctx.answer_after_commit([this](Response answer) -> Result {
              seen_claim = state->store
                               ->query(
                                   "SELECT COUNT(*) FROM idempotency WHERE key = 'w' AND "
                                   "status IS NULL")
                               .fetch_scalar<std::int64_t>()
                               .value();
              return answer;
            });
          }
          if (body == "fails") return Response::json(500, "{}");
          return Response::json(201, R"({"wrote":")" + body + R"("})");
        },
        Idempotency::guarded, Commit::before_answer);
    add(Method::post, "/loses-table", [this](Context& ctx) -> Result {
      ++runs;
      EXPECT_TRUE(ctx.write_apart([](store::db::WriteTransaction& tx) -> store::StoreResult<void> {
        KELPO_TRY(tx.query("DROP TABLE idempotency").execute());
        return {};
      }));
      return Response::json(201, R"({"done":true})");
    });
    router = std::make_unique<Router>(
        table, std::vector<Layer>{idempotency::layer(state, std::string(kHubStart))}, state);
  }

  // The table the writing handlers below write their body into.
  void create_kv_table() {
    auto tx = state->store->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE(tx->query("CREATE TABLE kv (k TEXT)").execute());
    ASSERT_TRUE(tx->commit());
  }

  Response post(std::string path, std::optional<std::string> key, std::string body = "{}",
                std::string device_id = {}) {
    Request r;
    r.method = Method::post;
    r.path = "/api/v1" + path;
    r.body = std::move(body);
    if (key) r.headers.add("Idempotency-Key", *key);
    if (!device_id.empty()) {
      r.device =
          std::make_shared<CurrentDevice>(CurrentDevice{.id = device_id, .kind = "register"});
    }
    return router->handle(r);
  }

  std::int64_t rows() {
    return state->store->query("SELECT COUNT(*) FROM idempotency")
        .fetch_scalar<std::int64_t>()
        .value();
  }

  store::testing::TempDir dir;
  core::ManualClock clock{kT0};
  std::shared_ptr<ServerState> state = std::make_shared<ServerState>();
  std::unique_ptr<Router> router;
  std::atomic<int> runs{0};
  std::int64_t seen_claim = -1;  // in-flight rows of key "w" right after /writes committed
  std::latch slow_started{1};
  std::latch slow_release{1};
};

TEST_F(IdempotencyLayerTest, KeyMustBeOneTo128VisibleCharacters) {
  const std::string missing =
      R"j({"error":{"code":"missing_idempotency_key","message":"POST requests need an Idempotency-Key header (1-128 characters)"}})j";
  struct Case {
    std::optional<std::string> key;
    std::uint16_t status;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 400},    {std::string(), 400}, {std::string(129, 'k'), 400},
      {"caf\xc3\xa9", 400},   {"a\x01", 400},       {std::string(128, 'k'), 201},
      {" padded\tkey ", 201},
  };
  for (const auto& c : cases) {
    const auto res = post("/things", c.key);
    EXPECT_EQ(res.status, c.status) << c.key.value_or("(none)");
    if (c.status == 400) {
      EXPECT_EQ(res.body, missing);
    }
  }
  EXPECT_EQ(runs, 2);
}

TEST_F(IdempotencyLayerTest, BodyAboveOneMebibyteIsRefusedBeforeAnyClaim) {
  constexpr std::size_t kOneMebibyte = 1024 * 1024;
  EXPECT_EQ(post("/things", "a", std::string(kOneMebibyte, 'x')).status, 201);
  const auto res = post("/things", "b", std::string(kOneMebibyte + 1, 'x'));
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body,
            R"({"error":{"code":"payload_too_large","message":"Request body is too large"}})");
  EXPECT_EQ(rows(), 1);
}

TEST_F(IdempotencyLayerTest, SameKeyAndBodyReplaysTheFirstAnswer) {
  const auto first = post("/things", "k", R"({"a":1})");
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(first.headers.find("x-handler"), R"({"a":1})");
  EXPECT_FALSE(first.headers.find("idempotent-replayed"));

  const auto again = post("/things", "k", R"({"a":1})");
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.headers.find("idempotent-replayed"), "true");
  EXPECT_EQ(again.headers.find("content-type"), "application/json");
  EXPECT_FALSE(again.headers.find("x-handler"));  // only the two replay headers
  EXPECT_EQ(runs, 1);

  // Other bytes, even the same JSON spaced differently, are another request.
  const auto reused = post("/things", "k", R"({"a": 1})");
  EXPECT_EQ(reused.status, 422);
  EXPECT_EQ(
      reused.body,
      R"({"error":{"code":"idempotency_key_reused","message":"This Idempotency-Key was already used for a different request"}})");
  EXPECT_EQ(post("/slow", "k", R"({"a":1})").status, 422);  // other path
  EXPECT_EQ(runs, 1);
}

TEST_F(IdempotencyLayerTest, KeysAreScopedByCaller) {
  EXPECT_EQ(post("/things", "k", "{}", "dev-a").body, R"({"run":1})");
  EXPECT_EQ(post("/things", "k", "{}", "dev-b").body, R"({"run":2})");
  EXPECT_EQ(post("/things", "k", "{}").body, R"({"run":3})");  // the hub's own interface
  const auto replay = post("/things", "k", "{}", "dev-a");
  EXPECT_EQ(replay.body, R"({"run":1})");
  EXPECT_EQ(replay.headers.find("idempotent-replayed"), "true");
}

TEST_F(IdempotencyLayerTest, ServerErrorsAreNotKeptAndExemptOrOtherMethodsPassUntouched) {
  EXPECT_EQ(post("/fails", "k").status, 503);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(post("/fails", "k").status, 503);
  EXPECT_EQ(runs, 2);

  // An answer carrying a secret is never stored: no key needed, nothing kept.
  EXPECT_EQ(post("/sessions", std::nullopt).body, R"({"token":"secret"})");
  EXPECT_EQ(post("/sessions", "k2").body, R"({"token":"secret"})");
  Request put;
  put.method = Method::put;
  put.path = "/api/v1/things";
  EXPECT_EQ(router->handle(put).status, 204);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(runs, 5);
}

TEST_F(IdempotencyLayerTest, APostToAPathWithoutAPostRouteIsGuardedAndIts405Kept) {
  const auto missing = post("/listed", std::nullopt);
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("missing_idempotency_key"), std::string::npos) << missing.body;
  EXPECT_EQ(rows(), 0);

  const auto first = post("/listed", "k");
  EXPECT_EQ(first.status, 405);
  EXPECT_EQ(first.headers.find("allow"), "GET");
  EXPECT_FALSE(first.headers.find("idempotent-replayed"));
  EXPECT_EQ(rows(), 1);
  const auto again = post("/listed", "k");
  EXPECT_EQ(again.status, 405);
  EXPECT_EQ(again.headers.find("idempotent-replayed"), "true");
  EXPECT_EQ(runs, 0);
}

TEST_F(IdempotencyLayerTest, ARunningAttemptIsNeverTakenOverEvenWhenOld) {
  auto first = std::async(std::launch::async, [&] { return post("/slow", "k"); });
  slow_started.wait();
  clock.advance(31'000);
  const auto retry = post("/slow", "k");
  EXPECT_EQ(retry.status, 409);
  EXPECT_EQ(
      retry.body,
      R"({"error":{"code":"request_in_progress","message":"The original request with this Idempotency-Key is still running"}})");
  EXPECT_EQ(post("/slow", "k", "other").status, 422);  // still told apart from other content
  slow_release.count_down();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(post("/slow", "k").headers.find("idempotent-replayed"), "true");
}

TEST_F(IdempotencyLayerTest, AnOrphanedClaimOfThisStartIsTakenOverAtOnce) {
  // A claim left in flight by an attempt of this start that no longer runs (its answer failed
  // to be stored): the layer knows it ended, so its retry waits for no takeover bound.
  store::testing::exec(*state->store,
                       "INSERT INTO idempotency (caller, key, method, path, request_hash, "
                       "created_at, hub_start) VALUES ('local', 'k', 'POST', '/things', ?, ?, ?)",
                       sha256_hex("{}"), kT0, std::string(kHubStart));
  clock.advance(10);
  EXPECT_EQ(post("/things", "k").status, 201);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(post("/things", "k").headers.find("idempotent-replayed"), "true");
  EXPECT_EQ(runs, 1);
}

// No attempt of an earlier process still runs, nor one of this start that no attempt holds: a
// retry of a claim either left in flight runs at once (the handler finds its own committed work,
// if any) and its answer then replays.
TEST_F(IdempotencyLayerTest, AClaimLeftByAnEndedProcessIsTakenOverAtOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_start;
    int status_at_once;
  };
  const Case cases[] = {
      {"an earlier start", "0190f5a2-0000-7000-8000-000000000001", 201},
      {"a row of before hub starts", std::nullopt, 201},
      {"this start", std::string(kHubStart), 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runs = 0;
    store::testing::exec(*state->store, "DELETE FROM idempotency");
    store::testing::exec(*state->store,
                         "INSERT INTO idempotency (caller, key, method, path, request_hash, "
                         "created_at, hub_start) VALUES ('local', 'k', 'POST', '/things', ?, ?, ?)",
                         idempotency::hash_body(state->replay_key, "{}").keyed, clock.now_ms(),
                         c.stored_start);
    clock.advance(1'000);
    EXPECT_EQ(post("/things", "k", "{\"other\":1}").status, 422);
    const auto retry = post("/things", "k");
    EXPECT_EQ(retry.status, c.status_at_once) << retry.body;
    EXPECT_EQ(runs, c.status_at_once == 201 ? 1 : 0);
    if (c.status_at_once == 201) {
      const auto again = post("/things", "k");
      EXPECT_EQ(again.headers.find("idempotent-replayed"), "true");
      EXPECT_EQ(again.body, retry.body);
      EXPECT_EQ(runs, 1);
    }
    clock.advance(31'000);
  }
}

// What a row keeps of a body is keyed with the hub's replay key: never the plain SHA-256 that a
// copy of the database would let anyone test PIN guesses against, and another under another key.
TEST_F(IdempotencyLayerTest, TheStoredHashIsKeyedWithTheHubsReplayKey) {
  const std::string body = R"({"name":"Ana","pin":"4821"})";
  ASSERT_EQ(post("/things", "k", body).status, 201);
  const auto stored = state->store->query("SELECT request_hash FROM idempotency WHERE key = 'k'")
                          .fetch_scalar<std::string>()
                          .value();
  EXPECT_TRUE(stored.starts_with(idempotency::kKeyedHashPrefix)) << stored;
  EXPECT_EQ(stored.size(), idempotency::kKeyedHashPrefix.size() + 64);
  EXPECT_EQ(stored.find(sha256_hex(body)), std::string::npos) << stored;
  EXPECT_EQ(stored, idempotency::hash_body(state->replay_key, body).keyed);

  const auto under_another = idempotency::hash_body(std::string(32, '\x01'), body);
  EXPECT_NE(under_another.keyed, stored);
  EXPECT_EQ(under_another.plain, sha256_hex(body));
  EXPECT_NE(idempotency::hash_body(state->replay_key, body + " ").keyed, stored);
}

// The same replay key after a restart replays; a database restored on a hub with another key
// only stops replaying its rows: the retry is refused, never run a second time.
TEST_F(IdempotencyLayerTest, AnotherReplayKeyRefusesTheRetryInsteadOfRunningItAgain) {
  const std::string own_key = state->replay_key;
  const auto first = post("/things", "k", R"({"a":1})");
  ASSERT_EQ(first.status, 201);

  state->replay_key = std::string(32, 'o');  // the restore on another PC
  EXPECT_EQ(post("/things", "k", R"({"a":1})").status, 422);
  EXPECT_EQ(runs, 1);

  state->replay_key = own_key;  // a restart over the same key file
  const auto again = post("/things", "k", R"({"a":1})");
  EXPECT_EQ(again.headers.find("idempotent-replayed"), "true");
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(runs, 1);
}

// A database brought to a hub with another replay key (a restore on a new PC) has its rows marked
// at the start: their retries are refused as unchecked, whatever body they bring, since the hub
// cannot tell, and are never called a different request nor run again; another path is still
// another request, and new keys work as ever. The start over the same key marks nothing.
TEST_F(IdempotencyLayerTest, RowsOfAnotherReplayKeyAreRefusedAsUncheckedAfterTheStart) {
  ASSERT_EQ(mark_hashes_of_other_keys(*state->store, state->replay_key).value_or(-1), 0);
  ASSERT_EQ(post("/things", "k", R"({"a":1})").status, 201);

  const std::string new_key(32, 'n');
  EXPECT_EQ(mark_hashes_of_other_keys(*state->store, new_key).value_or(-1), 1);
  EXPECT_EQ(mark_hashes_of_other_keys(*state->store, new_key).value_or(-1), 0);
  state->replay_key = new_key;
  const std::string unchecked =
      R"({"error":{"code":"idempotency_key_unchecked","message":"The hub cannot check this )"
      R"(Idempotency-Key: it was stored before the hub's data was restored on this PC. See )"
      R"(whether the action was done before doing it again"}})";
  for (const char* body : {R"({"a":1})", R"({"a":2})"}) {
    SCOPED_TRACE(body);
    const auto refused = post("/things", "k", body);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body, unchecked);
  }
  EXPECT_EQ(post("/slow", "k", R"({"a":1})").status, 422);
  EXPECT_EQ(runs, 1);

  const auto fresh = post("/things", "k2", R"({"a":1})");
  EXPECT_EQ(fresh.status, 201);
  EXPECT_EQ(post("/things", "k2", R"({"a":1})").headers.find("idempotent-replayed"), "true");
  EXPECT_EQ(runs, 2);
}

// Rows written before the keyed hash hold the body's plain SHA-256: the same body still replays
// their answer byte for byte, another body is refused as reused.
TEST_F(IdempotencyLayerTest, ARowOfThePlainHashReplaysTheSameBodyAndRefusesAnother) {
  const std::string body = R"({"pin":"1234"})";
  static constexpr char kAnswer[] = "{\"run\":7,\"x\":\"\xc3\xa9\"}\0tail\n";
  const std::string answer(kAnswer, sizeof kAnswer - 1);  // the NUL and what follows it too
  store::testing::exec(
      *state->store,
      "INSERT INTO idempotency (caller, key, method, path, request_hash, status, body, created_at) "
      "VALUES ('local', 'k', 'POST', '/things', ?, 201, ?, ?)",
      sha256_hex(body),
      store::db::Blob{{reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()}}, kT0);
  const auto replay = post("/things", "k", body);
  EXPECT_EQ(replay.status, 201);
  EXPECT_EQ(replay.body, answer);
  EXPECT_EQ(replay.headers.find("idempotent-replayed"), "true");

  const auto reused = post("/things", "k", R"({"pin":"1235"})");
  EXPECT_EQ(reused.status, 422);
  EXPECT_NE(reused.body.find("idempotency_key_reused"), std::string::npos) << reused.body;
  EXPECT_EQ(runs, 0);
}

// An abandoned claim of this start, of either hash, is taken over at once by the same request
// (no attempt of it runs), whether the handler writes (the takeover then commits with its
// writes) or not, and its answer replays to the next retry; another body is refused, never
// taken over.
TEST_F(IdempotencyLayerTest, AnAbandonedClaimOfEitherHashIsTakenOverByTheSameRequest) {
  ASSERT_NO_FATAL_FAILURE(create_kv_table());
  const std::string body = R"({"pin":"1234"})";
  const auto hash = idempotency::hash_body(state->replay_key, body);
  struct Case {
    const char* hash_kind;
    std::string stored;
    const char* path;
  };
  const Case cases[] = {
      {"plain", hash.plain, "/things"},
      {"keyed", hash.keyed, "/things"},
      {"plain", hash.plain, "/writes"},
      {"keyed", hash.keyed, "/writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hash_kind) + " " + c.path);
    runs = 0;
    seen_claim = -1;
    store::testing::exec(*state->store, "DELETE FROM idempotency");
    store::testing::exec(*state->store,
                         "INSERT INTO idempotency (caller, key, method, path, request_hash, "
                         "created_at, hub_start) VALUES ('local', 'w', 'POST', ?, ?, ?, ?)",
                         std::string(c.path), c.stored, clock.now_ms(), std::string(kHubStart));
    clock.advance(10);
    EXPECT_EQ(post(c.path, "w", R"({"pin":"9999"})").status, 422);
    EXPECT_EQ(runs, 0);

    const auto taken = post(c.path, "w", body);
    EXPECT_EQ(taken.status, 201) << taken.body;
    EXPECT_FALSE(taken.headers.find("idempotent-replayed"));
    EXPECT_EQ(runs, 1);
    if (std::string(c.path) == "/writes") EXPECT_EQ(seen_claim, 1);  // the takeover committed
    const auto again = post(c.path, "w", body);
    EXPECT_EQ(again.headers.find("idempotent-replayed"), "true");
    EXPECT_EQ(again.body, taken.body);
    EXPECT_EQ(runs, 1);
  }
}

TEST_F(IdempotencyLayerTest, AFailedStoreOfTheAnswerStillAnswersTheHandlersResult) {
  ::testing::internal::CaptureStderr();
  const auto res = post("/loses-table", "k");
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, R"({"done":true})");
  EXPECT_NE(err.find("store error: "), std::string::npos) << err;
}

// The claim commits inside the handler's own write transaction (it is there, in flight, as soon
// as that commits), is answered afterwards, and is gone with the writes when they roll back or
// the answer is a server error.
TEST_F(IdempotencyLayerTest, TheClaimCommitsWithTheHandlersWrites) {
  ASSERT_NO_FATAL_FAILURE(create_kv_table());
  auto count = [&](const char* sql) {
    return state->store->query(sql).fetch_scalar<std::int64_t>().value();
  };
  struct Case {
    const char* body;
    int status;
    std::int64_t claim_after_commit;  // -1: the handler never got there
    std::int64_t kv_rows;
    std::int64_t answered_rows;
  };
  const Case cases[] = {
      {"ok", 201, 1, 1, 1},
      {"rolled back", 409, -1, 1, 1},  // the 409 is kept, without the rolled-back row
      {"fails", 500, 1, 2, 0},         // the writes stand; the claim is given up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    seen_claim = -1;
    const auto res = post("/writes", "w", c.body);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(seen_claim, c.claim_after_commit);
    EXPECT_EQ(count("SELECT COUNT(*) FROM kv"), c.kv_rows);
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE key = 'w' AND status IS NOT NULL"),
              c.answered_rows);
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE status IS NULL"), 0);
    if (c.status != 500) {
      EXPECT_EQ(post("/writes", "w", c.body).headers.find("idempotent-replayed"), "true");
    }
    store::testing::exec(*state->store, "DELETE FROM idempotency");
  }
  EXPECT_EQ(runs, 3);
}

// A handler that leaves its commit to the frame: its writes, the claim and the answer commit
// as one transaction, a server error rolls the writes back and gives the claim up, a step of
// the answer after the commit sees the claim still in flight (the answer is stored after it),
// and an answer that cannot be kept undoes the whole request.
TEST_F(IdempotencyLayerTest, AnAnswerLeftToTheLayerCommitsWithTheHandlersWrites) {
  ASSERT_NO_FATAL_FAILURE(create_kv_table());
  auto count = [&](const std::string& sql) {
    return state->store->query(sql).fetch_scalar<std::int64_t>().value();
  };
  struct Case {
    const char* body;
    int status;
    std::int64_t kv_rows;  // of this body
    std::int64_t answered_rows;
    std::int64_t claim_seen;  // by the read after the commit; -1: none made
  };
  const Case cases[] = {
      {"ok", 201, 1, 1, -1},
      {"fails", 500, 0, 0, -1},
      {"reads", 201, 1, 1, 1},  // committed before the read: the answer follows on its own
      {"loses table", 500, 0, 0, -1},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    seen_claim = -1;
    const auto res = post("/writes-last", "w", c.body);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(seen_claim, c.claim_seen);
    EXPECT_EQ(count("SELECT COUNT(*) FROM kv WHERE k = '" + std::string(c.body) + "'"), c.kv_rows);
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE key = 'w' AND status IS NOT NULL"),
              c.answered_rows);
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE status IS NULL"), 0);
    if (c.status == 201) {
      const auto again = post("/writes-last", "w", c.body);
      EXPECT_EQ(again.headers.find("idempotent-replayed"), "true");
      EXPECT_EQ(again.body, res.body);
    }
    store::testing::exec(*state->store, "DELETE FROM idempotency");
  }
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no such table: idempotency"), std::string::npos) << err;
  EXPECT_EQ(runs, 4);
}

// Many attempts of one key at once, from as many threads: the handler runs once, whether it
// commits itself or leaves its last commit to the layer; every other attempt is told it is in
// progress or gets the first answer replayed, byte for byte.
TEST_F(IdempotencyLayerTest, FiftyAttemptsOfOneKeyAtOnceRunTheHandlerOnce) {
  ASSERT_NO_FATAL_FAILURE(create_kv_table());
  constexpr int kAttempts = 50;
  for (const char* path : {"/writes", "/writes-last"}) {
    SCOPED_TRACE(path);
    runs = 0;
    store::testing::exec(*state->store, "DELETE FROM kv");
    std::latch go(kAttempts);
    std::vector<std::future<Response>> attempts;
    for (int i = 0; i < kAttempts; ++i) {
      attempts.push_back(std::async(std::launch::async, [&, path] {
        go.arrive_and_wait();
        return post(path, std::string("same") + path, "ok");
      }));
    }
    int first = 0, replayed = 0, in_progress = 0;
    std::string first_body;
    std::vector<std::string> replayed_bodies;
    for (auto& attempt : attempts) {
      const Response res = attempt.get();
      if (res.status == 409) {
        ++in_progress;
      } else if (res.status == 201 && res.headers.find("idempotent-replayed")) {
        ++replayed;
        replayed_bodies.push_back(res.body);
      } else if (res.status == 201) {
        ++first;
        first_body = res.body;
      } else {
        ADD_FAILURE() << res.status << " " << res.body;
      }
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(first + replayed + in_progress, kAttempts);
    for (const auto& body : replayed_bodies) EXPECT_EQ(body, first_body);
    EXPECT_EQ(state->store->query("SELECT COUNT(*) FROM kv").fetch_scalar<std::int64_t>().value(),
              1);
    const auto after = post(path, std::string("same") + path, "ok");
    EXPECT_EQ(after.headers.find("idempotent-replayed"), "true");
    EXPECT_EQ(after.body, first_body);
  }
}

TEST(ReplayResponse, StatusOutsideTheUsableRangesIsMapped) {
  EXPECT_EQ(idempotency::replay_response(204, "").status, 204);
  EXPECT_EQ(idempotency::replay_response(999, "").status, 999);
  EXPECT_EQ(idempotency::replay_response(1000, "").status, 200);
  EXPECT_EQ(idempotency::replay_response(99, "").status, 200);
  EXPECT_EQ(idempotency::replay_response(70000, "").status, 500);
  EXPECT_EQ(idempotency::replay_response(-1, "").status, 500);
}

}  // namespace
}  // namespace kelpo::hub
