#pragma once

// Stored answers of POST requests, by caller and Idempotency-Key (table `idempotency`). A row
// is in flight while `status` is NULL and answered once it is set.
//
// Reads run on any connection; every write takes the writer's transaction, so a claim commits
// with the request's own writes (the hub's unit of work of the request) and never as an
// autocommit on a read connection. Exclusion between simultaneous attempts of one key rests on the
// caller (the hub lets one attempt of a key run at a time) and, behind it, on the primary key and
// conditional updates: a claim that finds the row already taken says so.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::idempotency {

// A claim in flight of this hub start older than this may be taken over by a retry with the same
// content; one of an earlier start may be taken over at once.
inline constexpr std::int64_t kTakeoverAfterMs = 30'000;

// Answers shorter than this are stored as they are: deflating them saves little.
inline constexpr std::size_t kDeflateFrom = 128;

// Who sent the request: a device id, or "local" for the hub's own interface. Keys of one caller
// never meet those of another.
struct Claim {
  std::string_view caller;
  std::string_view key;
  std::string_view method;
  std::string_view path;
  // What a new row keeps of the body (the hub keeps a keyed hash). A row written before the keyed
  // hash holds the body's plain SHA-256 hex instead, and matches `legacy_hash`; an empty
  // `legacy_hash` matches nothing.
  std::string_view request_hash;
  std::string_view legacy_hash = {};
  // The hub start the attempt runs in (an id made once per process). A claim in flight written
  // under another start, or before rows kept theirs, was left by a process that has ended: only
  // one hub runs on a data folder at a time, so no attempt of it is still running. An empty one is
  // kept as NULL, and stands for the same start as a row of NULL.
  std::string_view hub_start = {};
};

// How a request that may run takes its claim.
enum class ClaimKind {
  fresh,     // no row yet: it is inserted
  takeover,  // an abandoned claim in flight: its time and hub start become the taker's
};

// The outcome of looking at a key.
struct Proceed {  // this request may claim the key and run
  ClaimKind kind = ClaimKind::fresh;
};
struct Replay {  // the stored answer is sent again
  std::int64_t status = 0;
  std::string body;
};
struct Reused {};      // the key is bound to a different request
struct InProgress {};  // another attempt holds the claim
// The row's body hash was keyed under a replay key this hub no longer holds (its database was
// restored on another computer): whether the body is the same cannot be told.
struct Unchecked {};
using Begin = std::variant<Proceed, Replay, Reused, InProgress, Unchecked>;

// What a row keeps, before its old hash, once that hash can no longer be checked.
inline constexpr std::string_view kUncheckedPrefix = "unchecked:";

// Whether a claim in flight may be taken over when it is abandoned (old enough, or of an earlier
// hub start). Only a caller that knows no attempt of the key is still running here may allow it;
// one that knows no attempt of the key runs anywhere (the hub's only layer, whose attempts of the
// key have all ended) takes the claim over at once, whatever its age: the attempt that left it
// ended without storing an answer (a disk that refused it).
enum class Takeover { allowed, refused, at_once };

// Reads the key's row and classifies it; writes nothing. No row is Proceed (fresh); another
// method or path is Reused; the same ones with a hash marked unchecked are Unchecked; another
// body is Reused; an answered row is Replay; one in flight is InProgress unless
// `takeover` is allowed and the claim is of another hub start than the claim's or older than
// kTakeoverAfterMs, or `takeover` is at_once, which is Proceed (takeover).
StoreResult<Begin> look(db::Connection& db, const Claim& claim, std::int64_t now_ms,
                        Takeover takeover);

// Takes the claim `look` allowed, inside `tx`: inserts the row in flight, or takes the abandoned
// claim over (its time set to `now_ms` and its hub start to the claim's, so the next takeover in
// this start waits a full period again). False when
// the row is no longer as `look` saw it (another attempt claimed it in between): nothing is
// changed and the request must not run. A takeover `at_once` takes any claim in flight: only the
// caller keeps a second taker out.
StoreResult<bool> claim(db::WriteTransaction& tx, const Claim& claim, ClaimKind kind,
                        std::int64_t now_ms, Takeover takeover = Takeover::allowed);

// Stores the answer of the attempt that holds the key, inside `tx`; the row is made, answered,
// when the attempt never committed its claim (it wrote nothing else).
StoreResult<void> answer(db::WriteTransaction& tx, const Claim& claim, std::int64_t now_ms,
                         std::int64_t status, std::string_view body);

// Gives the claim up (the row is deleted) so that the next attempt runs afresh.
StoreResult<void> release(db::WriteTransaction& tx, std::string_view caller, std::string_view key);

// Rewrites, inside `tx`, every row whose request hash is still a body's plain SHA-256 (64 hex
// characters, as rows were written before the hub keyed them) to `keyed` of it, and returns how
// many it rewrote. A row's other columns stay as they are.
StoreResult<std::int64_t> key_plain_hashes(
    db::WriteTransaction& tx, const std::function<std::string(std::string_view plain)>& keyed);

// Marks, inside `tx`, every row whose request hash was keyed (neither plain nor marked already)
// as unchecked: kUncheckedPrefix before its hash, which then matches no request. For rows keyed
// under a replay key that is gone. Returns how many it marked.
StoreResult<std::int64_t> mark_keyed_unchecked(db::WriteTransaction& tx);

}  // namespace kelpo::store::idempotency
