#pragma once

// Stored answers of POST requests, by caller and Idempotency-Key (table `idempotency`). A row
// is in flight while `status` is NULL and answered once it is set. Every operation runs single
// statements on pooled connections, outside any transaction: exclusion between simultaneous
// first requests rests on the primary key and on conditional updates.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "store/store.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::idempotency {

// A claim in flight older than this may be taken over by a retry with the same content.
inline constexpr std::int64_t kTakeoverAfterMs = 30'000;

// Who sent the request: a device id, or "local" for the hub's own interface. Keys of one caller
// never meet those of another.
struct Claim {
  std::string_view caller;
  std::string_view key;
  std::string_view method;
  std::string_view path;
  std::string_view request_hash;  // SHA-256 of the body, hexadecimal
};

// The outcome of claiming a key.
struct Proceed {};  // this request holds the claim and runs
struct Replay {     // the stored answer is sent again
  std::int64_t status = 0;
  std::string body;
};
struct Reused {};      // the key is bound to a different request
struct InProgress {};  // another attempt holds the claim
using Begin = std::variant<Proceed, Replay, Reused, InProgress>;

// Whether a claim in flight may be taken over when it is old enough. Only a caller that knows no
// attempt of the key is still running may allow it.
enum class Takeover { allowed, refused };

// Claims the key (insert), or classifies the row already there: another method, path or body
// is Reused; an answered row is Replay; one in flight is InProgress unless `takeover` is
// allowed and the claim is older than kTakeoverAfterMs, in which case it is taken over (its time
// set to `now_ms`) and the outcome is Proceed.
StoreResult<Begin> begin(const Store& store, const Claim& claim, std::int64_t now_ms,
                         Takeover takeover);

// The row's classification without claiming anything: a missing or in-flight row is InProgress.
StoreResult<Begin> inspect(const Store& store, const Claim& claim);

// Stores the answer of the attempt that holds the claim.
StoreResult<void> complete(const Store& store, std::string_view caller, std::string_view key,
                           std::int64_t status, std::string_view body);

// Gives the claim up (the row is deleted) so that the next attempt runs afresh.
StoreResult<void> release(const Store& store, std::string_view caller, std::string_view key);

}  // namespace kelpo::store::idempotency
