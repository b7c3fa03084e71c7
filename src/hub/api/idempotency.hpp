#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hub/api/http.hpp"
#include "hub/api/router.hpp"
#include "hub/state.hpp"

namespace kelpo::hub::idempotency {

// The largest body of a POST the layer guards: it is held in memory and hashed.
inline constexpr std::size_t kBodyLimit = 1024 * 1024;
inline constexpr std::size_t kKeyLimit = 128;

// What the replay store keeps of a request's body, made once per request (one pass over the
// body). `plain` is the body's SHA-256 hex, which rows written before the keyed hash hold: it is
// only compared with them, never written. `keyed` is what a new row keeps: kKeyedHashPrefix and
// the hex HMAC-SHA-256 of `plain` under the hub's replay key, so that the stored text alone lets
// nobody test guesses of the body (a staff PIN).
struct BodyHash {
  std::string keyed;
  std::string plain;
};
inline constexpr std::string_view kKeyedHashPrefix = "hmac:";
BodyHash hash_body(std::string_view replay_key, std::string_view body);
// What a row keeps of a body whose SHA-256 hex is `plain`.
std::string keyed_hash(std::string_view replay_key, std::string_view plain);

// Keys the rows that still hold a body's plain SHA-256 (written before the hub keyed them, or
// restored from a backup of then), in one write transaction, and returns how many it keyed.
store::StoreResult<std::int64_t> key_plain_hashes(const store::Store& store,
                                                  std::string_view replay_key);

// The caller's scope of a key: the device id, or "local" for the hub's own interface.
std::string caller_of(const Request& request);

// Whether the Idempotency-Key value is usable: 1 to 128 bytes of visible ASCII or tab.
bool valid_key(std::string_view key);

// The replayed answer: the stored status (500 when it does not fit 0..65535, 200 when it fits
// but lies outside 100..999) and body, with only `content-type: application/json` and
// `idempotent-replayed: true`.
Response replay_response(std::int64_t status, std::string body);

// The keys whose attempt runs in this process right now, by caller, with what each attempt
// asked (its path and body hash). A claim in flight whose key is live here belongs to a running
// handler and is never taken over; one that is not live was left by an attempt that ended
// without storing its answer (a stopped hub, a failed write). While the running attempt's claim
// has not committed, the mark is what a second attempt of the key meets.
class LiveKeys {
 public:
  // Marks the key live for an attempt asking `content`; when it already was live, the mark stays
  // and the running attempt's content is returned.
  std::optional<std::string> try_mark(const std::string& caller, const std::string& key,
                                      const std::string& content);
  void unmark(const std::string& caller, const std::string& key);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> live_;
};

// The idempotency layer of protected POST routes (after device authentication): claims the
// Idempotency-Key for the handler (marked live before it runs, written in its first committed
// write transaction), stores its answer (unless 500 to 599) and replays it to later requests of
// the same caller with the same key and content.
//
// Each claim keeps `hub_start`, the id of the start the layer serves (one layer per start): a
// claim in flight of another start was left by a process that has ended. One of this start whose
// key is not live was left by an attempt that ended without storing its answer. Either is taken
// over at once by its retry (the layer is the hub's only one: none of its attempts of the key
// runs). The one-argument form makes a new id (a UUIDv7).
//
// The layer holds `state` as its own: it begins the claims' and kept answers' writes on its
// store.
Layer layer(std::shared_ptr<ServerState> state, std::string hub_start);
Layer layer(std::shared_ptr<ServerState> state);

}  // namespace kelpo::hub::idempotency
