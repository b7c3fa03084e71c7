#include "store/idempotency.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "store/rows_fixture.hpp"

namespace kelpo::store {
namespace {

using idempotency::Begin;
using idempotency::Claim;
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
  Begin begin(const Claim& c, std::int64_t now = kT0, Takeover t = Takeover::allowed) {
    auto outcome = idempotency::begin(*store_, c, now, t);
    EXPECT_TRUE(outcome) << outcome.error().text();
    return outcome ? *outcome : Begin{InProgress{}};
  }
};

TEST_F(IdempotencyStoreTest, FirstClaimProceedsThenTheSameRequestWaitsOrReplays) {
  EXPECT_TRUE(std::holds_alternative<Proceed>(begin(claim())));
  EXPECT_TRUE(std::holds_alternative<InProgress>(begin(claim(), kT0 + 1000)));
  EXPECT_TRUE(std::holds_alternative<InProgress>(*idempotency::inspect(*store_, claim())));

  ASSERT_TRUE(idempotency::complete(*store_, "local", "k1", 201, R"({"id":"o1"})"));
  const auto replay = begin(claim(), kT0 + 2000);
  ASSERT_TRUE(std::holds_alternative<Replay>(replay));
  EXPECT_EQ(std::get<Replay>(replay).status, 201);
  EXPECT_EQ(std::get<Replay>(replay).body, R"({"id":"o1"})");
  EXPECT_TRUE(std::holds_alternative<Replay>(*idempotency::inspect(*store_, claim())));
}

TEST_F(IdempotencyStoreTest, AnotherPathOrBodyIsReusedInFlightOrAnswered) {
  ASSERT_TRUE(std::holds_alternative<Proceed>(begin(claim())));
  EXPECT_TRUE(std::holds_alternative<Reused>(begin(claim("local", "k1", "/payments"))));
  EXPECT_TRUE(std::holds_alternative<Reused>(begin(claim("local", "k1", "/orders", "h2"))));
  ASSERT_TRUE(idempotency::complete(*store_, "local", "k1", 200, ""));
  EXPECT_TRUE(std::holds_alternative<Reused>(begin(claim("local", "k1", "/orders", "h2"))));
}

TEST_F(IdempotencyStoreTest, KeysOfOneCallerNeverMeetAnothers) {
  ASSERT_TRUE(std::holds_alternative<Proceed>(begin(claim("dev-a"))));
  ASSERT_TRUE(idempotency::complete(*store_, "dev-a", "k1", 201, "{}"));
  EXPECT_TRUE(std::holds_alternative<Proceed>(begin(claim("dev-b"))));
  EXPECT_TRUE(std::holds_alternative<Proceed>(begin(claim("local", "k1", "/other", "h9"))));
}

TEST_F(IdempotencyStoreTest, AnOldClaimIsTakenOverOnlyWhenAllowedAndOnlyOnce) {
  ASSERT_TRUE(std::holds_alternative<Proceed>(begin(claim())));
  const std::int64_t late = kT0 + idempotency::kTakeoverAfterMs + 1;
  EXPECT_TRUE(std::holds_alternative<InProgress>(begin(claim(), kT0 + 30'000)));  // not older
  EXPECT_TRUE(std::holds_alternative<InProgress>(begin(claim(), late, Takeover::refused)));
  EXPECT_TRUE(std::holds_alternative<Proceed>(begin(claim(), late)));
  // The takeover refreshed the claim's time: the next one waits a full period again.
  EXPECT_TRUE(std::holds_alternative<InProgress>(begin(claim(), late + 1)));
  EXPECT_TRUE(
      std::holds_alternative<Proceed>(begin(claim(), late + idempotency::kTakeoverAfterMs + 1)));
}

TEST_F(IdempotencyStoreTest, ReleaseLetsTheNextAttemptRunAfresh) {
  ASSERT_TRUE(std::holds_alternative<Proceed>(begin(claim())));
  ASSERT_TRUE(idempotency::release(*store_, "local", "k1"));
  EXPECT_TRUE(std::holds_alternative<InProgress>(*idempotency::inspect(*store_, claim())));
  EXPECT_TRUE(std::holds_alternative<Proceed>(begin(claim())));
}

TEST_F(IdempotencyStoreTest, DatabaseFailuresAreStoreErrors) {
  exec("DROP TABLE idempotency");
  EXPECT_FALSE(idempotency::begin(*store_, claim(), kT0, Takeover::allowed));
  EXPECT_FALSE(idempotency::complete(*store_, "local", "k1", 200, ""));
}

}  // namespace
}  // namespace kelpo::store
