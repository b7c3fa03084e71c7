#include "store/idempotency.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "store/direct_rows.hpp"
#include "store/rows_fixture.hpp"

namespace kelpo::store {
namespace {

using idempotency::Begin;
using idempotency::Claim;
using idempotency::ClaimKind;
using idempotency::InProgress;
using idempotency::Proceed;
using idempotency::Replay;
using idempotency::Reused;
using idempotency::Takeover;
using testing::MigratedStoreTest;

constexpr std::int64_t kT0 = 1'700'000'000'000;

Claim claim(std::string_view caller = "local", std::string_view key = "k1",
            std::string_view path = "/orders", std::string_view hash = "h1") {
  return Claim{caller, key, "POST", path, hash};
}

class IdempotencyStoreTest : public MigratedStoreTest {
 protected:
  Begin look(const Claim& c, std::int64_t now = kT0, Takeover t = Takeover::allowed) {
    auto db = store_->acquire();
    EXPECT_TRUE(db) << db.error().text();
    if (!db) return InProgress{};
    auto outcome = idempotency::look(*db, c, now, t);
    EXPECT_TRUE(outcome) << outcome.error().text();
    return outcome ? *outcome : Begin{InProgress{}};
  }

  // Takes the claim in a write transaction of its own; whether it was held.
  bool take(const Claim& c, ClaimKind kind, std::int64_t now = kT0,
            Takeover t = Takeover::allowed) {
    auto tx = store_->begin();
    EXPECT_TRUE(tx) << tx.error().text();
    if (!tx) return false;
    auto held = idempotency::claim(*tx, c, kind, now, t);
    EXPECT_TRUE(held) << held.error().text();
    EXPECT_TRUE(tx->commit());
    return held && *held;
  }

  void answer(const Claim& c, std::int64_t status, std::string_view body) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE(idempotency::answer(*tx, c, kT0, status, body));
    ASSERT_TRUE(tx->commit());
  }

  void release(const Claim& c) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    ASSERT_TRUE(idempotency::release(*tx, c.caller, c.key));
    ASSERT_TRUE(tx->commit());
  }

  std::int64_t count(std::string_view sql) {
    return store_->query(sql).fetch_scalar<std::int64_t>().value();
  }

  template <class T>
  static bool is(const Begin& b) {
    return std::holds_alternative<T>(b);
  }
  static bool fresh(const Begin& b) {
    return is<Proceed>(b) && std::get<Proceed>(b).kind == ClaimKind::fresh;
  }
  static bool takeover(const Begin& b) {
    return is<Proceed>(b) && std::get<Proceed>(b).kind == ClaimKind::takeover;
  }
};

TEST_F(IdempotencyStoreTest, FirstClaimProceedsThenTheSameRequestWaitsOrReplays) {
  EXPECT_TRUE(fresh(look(claim())));
  ASSERT_TRUE(take(claim(), ClaimKind::fresh));
  EXPECT_FALSE(take(claim(), ClaimKind::fresh));  // a second insert finds the row taken
  EXPECT_TRUE(is<InProgress>(look(claim(), kT0 + 1000)));
  EXPECT_TRUE(is<InProgress>(look(claim(), kT0 + 1000, Takeover::refused)));

  answer(claim(), 201, R"({"id":"o1"})");
  const auto replay = look(claim(), kT0 + 2000);
  ASSERT_TRUE(is<Replay>(replay));
  EXPECT_EQ(std::get<Replay>(replay).status, 201);
  EXPECT_EQ(std::get<Replay>(replay).body, R"({"id":"o1"})");
}

TEST_F(IdempotencyStoreTest, AnAnswerWithoutACommittedClaimMakesTheAnsweredRow) {
  answer(claim(), 422, R"({"error":{}})");
  const auto replay = look(claim());
  ASSERT_TRUE(is<Replay>(replay));
  EXPECT_EQ(std::get<Replay>(replay).status, 422);
  EXPECT_EQ(std::get<Replay>(replay).body, R"({"error":{}})");
}

TEST_F(IdempotencyStoreTest, StoredBytesReplayExactly) {
  const std::string bytes("{\"a\":\"\xc3\xa9\"}\0tail\n", 15);
  answer(claim(), 201, bytes);
  const auto replay = look(claim());
  ASSERT_TRUE(is<Replay>(replay));
  EXPECT_EQ(std::get<Replay>(replay).body, bytes);
}

// Answers from the threshold up are kept deflated and replay byte for byte; shorter ones are
// kept as they are.
TEST_F(IdempotencyStoreTest, LongAnswersAreStoredDeflatedAndReplayExactly) {
  std::string order = R"({"items":[)";
  for (int i = 0; i < 40; ++i) order += R"({"name":"Quesadilla","quantity":2},)";
  order += "{}]}";
  std::string noise;
  for (int i = 0; i < 70'000; ++i) noise += static_cast<char>((i * 7919 + i / 13) % 256);
  struct Case {
    const char* name;
    std::string body;
    bool deflated;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"one byte short", std::string(idempotency::kDeflateFrom - 1, 'a'), false},
      {"at the threshold", std::string(idempotency::kDeflateFrom, 'a'), true},
      {"an order", order, true},
      {"bytes that do not shrink", noise, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "k" + std::to_string(++n);
    answer(claim("local", key), 201, c.body);
    const auto replay = look(claim("local", key));
    ASSERT_TRUE(is<Replay>(replay));
    EXPECT_EQ(std::get<Replay>(replay).body, c.body);
    const auto deflated = store_->query("SELECT deflated FROM idempotency WHERE key = ?", key)
                              .fetch_scalar<std::int64_t>();
    ASSERT_TRUE(deflated) << deflated.error().text();
    EXPECT_EQ(*deflated, c.deflated ? 1 : 0);
  }
  // The order's repeated members shrink it several times over.
  EXPECT_LT(count("SELECT length(body) FROM idempotency WHERE key = 'k4'") * 4,
            static_cast<std::int64_t>(order.size()));
}

// Rows written before answers were deflated hold the body as sent, and replay it.
TEST_F(IdempotencyStoreTest, AnAnswerStoredPlainReplaysAsStored) {
  const std::string body(400, 'x');
  testing::exec(
      *store_,
      "INSERT INTO idempotency (caller, key, method, path, request_hash, created_at, status, body) "
      "VALUES ('local', 'k1', 'POST', '/orders', 'h1', ?, 201, CAST(? AS BLOB))",
      kT0, body);
  const auto replay = look(claim());
  ASSERT_TRUE(is<Replay>(replay));
  EXPECT_EQ(std::get<Replay>(replay).body, body);

  // A deflated row whose stream is damaged is a store error, never a wrong answer.
  exec("UPDATE idempotency SET deflated = 1");
  auto db = store_->acquire();
  ASSERT_TRUE(db);
  EXPECT_FALSE(idempotency::look(*db, claim(), kT0, Takeover::allowed));
}

TEST_F(IdempotencyStoreTest, AnotherPathOrBodyIsReusedInFlightOrAnswered) {
  ASSERT_TRUE(take(claim(), ClaimKind::fresh));
  EXPECT_TRUE(is<Reused>(look(claim("local", "k1", "/payments"))));
  EXPECT_TRUE(is<Reused>(look(claim("local", "k1", "/orders", "h2"))));
  answer(claim(), 200, "");
  EXPECT_TRUE(is<Reused>(look(claim("local", "k1", "/orders", "h2"))));
}

TEST_F(IdempotencyStoreTest, KeysOfOneCallerNeverMeetAnothers) {
  ASSERT_TRUE(take(claim("dev-a"), ClaimKind::fresh));
  answer(claim("dev-a"), 201, "{}");
  EXPECT_TRUE(fresh(look(claim("dev-b"))));
  EXPECT_TRUE(fresh(look(claim("local", "k1", "/other", "h9"))));
  EXPECT_TRUE(take(claim("dev-b"), ClaimKind::fresh));
}

TEST_F(IdempotencyStoreTest, AnOldClaimIsTakenOverOnlyWhenAllowedAndOnlyOnce) {
  ASSERT_TRUE(take(claim(), ClaimKind::fresh));
  const std::int64_t late = kT0 + idempotency::kTakeoverAfterMs + 1;
  EXPECT_TRUE(is<InProgress>(look(claim(), kT0 + 30'000)));  // not older
  EXPECT_FALSE(take(claim(), ClaimKind::takeover, kT0 + 30'000));
  EXPECT_TRUE(is<InProgress>(look(claim(), late, Takeover::refused)));
  EXPECT_TRUE(takeover(look(claim(), late)));
  EXPECT_FALSE(take(claim("local", "k1", "/orders", "h2"), ClaimKind::takeover, late));
  ASSERT_TRUE(take(claim(), ClaimKind::takeover, late));
  EXPECT_FALSE(take(claim(), ClaimKind::takeover, late));  // one of two takers wins
  // The takeover refreshed the claim's time: the next one waits a full period again.
  EXPECT_TRUE(is<InProgress>(look(claim(), late + 1)));
  EXPECT_TRUE(takeover(look(claim(), late + idempotency::kTakeoverAfterMs + 1)));
}

// A caller that knows no attempt of the key runs takes a claim in flight over at once, however
// young and of whatever start; an answered row still replays, and other content is still another
// request.
TEST_F(IdempotencyStoreTest, AClaimNoAttemptHoldsIsTakenOverAtOnceWhenTheCallerKnowsIt) {
  Claim c = claim();
  c.hub_start = "start-b";
  ASSERT_TRUE(take(c, ClaimKind::fresh));
  EXPECT_TRUE(is<InProgress>(look(c, kT0)));
  EXPECT_TRUE(is<Reused>(look(claim("local", "k1", "/orders", "h2"), kT0, Takeover::at_once)));
  EXPECT_TRUE(takeover(look(c, kT0, Takeover::at_once)));
  EXPECT_FALSE(take(c, ClaimKind::takeover, kT0));  // the bound still holds for the others
  EXPECT_TRUE(take(c, ClaimKind::takeover, kT0, Takeover::at_once));
  answer(c, 201, "{}");
  EXPECT_TRUE(is<Replay>(look(c, kT0, Takeover::at_once)));
  EXPECT_FALSE(take(c, ClaimKind::takeover, kT0, Takeover::at_once));  // answered: not in flight
}

// A claim in flight of another hub start (or of a row written before rows kept theirs) was left
// by a process that has ended: it is taken over at once, by one taker only, and then belongs to
// the taker's start. One of the taker's own start still waits a full period.
TEST_F(IdempotencyStoreTest, AClaimOfAnEarlierHubStartIsTakenOverAtOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_start;
    bool taken_at_once;
  };
  const Case cases[] = {
      {"another start", "start-a", true},
      {"a row of before hub starts", std::nullopt, true},
      {"the same start", "start-b", false},
  };
  Claim c = claim();
  c.hub_start = "start-b";
  const std::int64_t soon = kT0 + 1000;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    exec("DELETE FROM idempotency");
    testing::exec(*store_,
                  "INSERT INTO idempotency (caller, key, method, path, request_hash, "
                  "created_at, hub_start) VALUES ('local', 'k1', 'POST', '/orders', 'h1', ?, ?)",
                  kT0, k.stored_start);
    EXPECT_TRUE(is<InProgress>(look(c, soon, Takeover::refused)));
    EXPECT_TRUE(is<Reused>(look(claim("local", "k1", "/orders", "h2"), soon)));
    EXPECT_EQ(takeover(look(c, soon)), k.taken_at_once);
    EXPECT_EQ(take(c, ClaimKind::takeover, soon), k.taken_at_once);
    EXPECT_FALSE(take(c, ClaimKind::takeover, soon));  // one of two takers wins, or none
    const auto start = store_->query("SELECT hub_start FROM idempotency WHERE key = 'k1'")
                           .fetch_scalar<std::optional<std::string>>();
    ASSERT_TRUE(start) << start.error().text();
    EXPECT_EQ(*start, k.taken_at_once ? std::optional<std::string>("start-b") : k.stored_start);
    // Now of the taker's start, the claim waits its full period before another takeover.
    EXPECT_TRUE(is<InProgress>(look(c, soon + 1)));
    EXPECT_TRUE(takeover(look(c, soon + idempotency::kTakeoverAfterMs + 1)));
  }
}

// Rows written before the keyed hash hold the plain one. A claim carrying that as its legacy
// hash matches such a row, replaying it or taking it over; a claim without it, or with another
// body's, never does.
TEST_F(IdempotencyStoreTest, ARowOfTheLegacyHashMatchesOnlyAClaimCarryingIt) {
  const auto with_legacy = [](std::string_view key, std::string_view hash,
                              std::string_view legacy) {
    Claim c = claim("local", key, "/orders", hash);
    c.legacy_hash = legacy;
    return c;
  };
  const Claim keyed = with_legacy("k1", "hmac:new", "plain");
  const Claim keyed_alone = claim("local", "k1", "/orders", "hmac:new");
  const Claim other_body = with_legacy("k1", "hmac:other", "plain-other");
  const std::int64_t late = kT0 + idempotency::kTakeoverAfterMs + 1;
  const auto stored_hash = [&] {
    return store_->query("SELECT request_hash FROM idempotency WHERE key = 'k1'")
        .fetch_scalar<std::string>()
        .value();
  };

  ASSERT_TRUE(take(claim("local", "k1", "/orders", "plain"), ClaimKind::fresh));
  for (const Claim& c : {keyed_alone, other_body}) {
    SCOPED_TRACE(c.request_hash);
    EXPECT_TRUE(is<Reused>(look(c, late)));
    EXPECT_FALSE(take(c, ClaimKind::takeover, late));
  }
  EXPECT_TRUE(is<InProgress>(look(keyed, kT0 + 1000)));
  EXPECT_TRUE(takeover(look(keyed, late)));
  ASSERT_TRUE(take(keyed, ClaimKind::takeover, late));
  EXPECT_FALSE(take(keyed, ClaimKind::takeover, late));  // one of two takers wins
  EXPECT_EQ(stored_hash(), "plain");                     // a row keeps the hash it was made with
  EXPECT_TRUE(is<InProgress>(look(keyed, late + 1)));
  answer(keyed, 201, R"({"id":"o1"})");
  EXPECT_TRUE(is<Replay>(look(keyed)));
  EXPECT_TRUE(is<Reused>(look(keyed_alone)));

  // An answered row of the legacy hash replays to the claim carrying it.
  answer(claim("local", "k2", "/orders", "plain"), 201, R"({"id":"o2"})");
  const auto replay = look(with_legacy("k2", "hmac:new", "plain"));
  ASSERT_TRUE(is<Replay>(replay));
  EXPECT_EQ(std::get<Replay>(replay).body, R"({"id":"o2"})");
  EXPECT_TRUE(is<Reused>(look(claim("local", "k2", "/orders", "hmac:new"))));
}

// Rows that hold a plain SHA-256 (64 hex characters: an older version's, answered or in flight)
// are rewritten to their keyed form; a keyed row and every other column stay as they were, and
// a second pass finds nothing left.
TEST_F(IdempotencyStoreTest, PlainHashesAreKeyedAndNothingElseChanges) {
  const std::string plain_a(64, 'a');
  const std::string plain_b(64, 'b');
  const std::string keyed = "hmac:" + std::string(64, 'c');
  answer(claim("local", "answered", "/orders", plain_a), 201, "{\"id\":1}");
  ASSERT_TRUE(take(claim("local", "in-flight", "/orders", plain_b), ClaimKind::fresh));
  answer(claim("local", "keyed", "/orders", keyed), 200, "{}");

  const auto pass = [&] {
    auto tx = store_->begin();
    EXPECT_TRUE(tx);
    auto n = idempotency::key_plain_hashes(
        *tx, [](std::string_view plain) { return "K(" + std::string(plain) + ")"; });
    EXPECT_TRUE(n) << n.error().text();
    EXPECT_TRUE(tx->commit());
    return n.value_or(-1);
  };
  EXPECT_EQ(pass(), 2);
  const auto rows = store_
                        ->query(
                            "SELECT group_concat(key || ' ' || request_hash || ' ' ||"
                            " ifnull(status, '-') || ' ' || ifnull(CAST(body AS TEXT), '-'),"
                            " ' | ') FROM (SELECT * FROM idempotency ORDER BY key)")
                        .fetch_scalar<std::string>();
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(*rows, "answered K(" + plain_a + ") 201 {\"id\":1} | in-flight K(" + plain_b +
                       ") - - | keyed " + keyed + " 200 {}");
  EXPECT_EQ(pass(), 0);
}

TEST_F(IdempotencyStoreTest, ReleaseLetsTheNextAttemptRunAfresh) {
  ASSERT_TRUE(take(claim(), ClaimKind::fresh));
  release(claim());
  EXPECT_TRUE(fresh(look(claim())));
  EXPECT_TRUE(take(claim(), ClaimKind::fresh));
}

TEST_F(IdempotencyStoreTest, AClaimRolledBackWithItsTransactionLeavesNoRow) {
  {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(idempotency::claim(*tx, claim(), ClaimKind::fresh, kT0));
  }
  EXPECT_TRUE(fresh(look(claim())));
}

TEST_F(IdempotencyStoreTest, DatabaseFailuresAreStoreErrors) {
  exec("DROP TABLE idempotency");
  auto db = store_->acquire();
  ASSERT_TRUE(db);
  EXPECT_FALSE(idempotency::look(*db, claim(), kT0, Takeover::allowed));
  auto tx = store_->begin();
  ASSERT_TRUE(tx);
  EXPECT_FALSE(idempotency::claim(*tx, claim(), ClaimKind::fresh, kT0));
  EXPECT_FALSE(idempotency::answer(*tx, claim(), kT0, 200, ""));
  EXPECT_FALSE(idempotency::release(*tx, "local", "k1"));
}

}  // namespace
}  // namespace kelpo::store
