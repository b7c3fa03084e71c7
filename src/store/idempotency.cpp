#include "store/idempotency.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "store/try.hpp"

namespace kelpo::store::idempotency {

namespace {

struct StoredRow {
  std::string method;
  std::string path;
  std::string request_hash;
  std::optional<std::int64_t> status;
  std::optional<std::vector<std::uint8_t>> body;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("method", r.method);
    visit("path", r.path);
    visit("request_hash", r.request_hash);
    visit("status", r.status);
    visit("body", r.body);
  }
};

StoreResult<std::optional<StoredRow>> read_row(const Store& store, const Claim& claim) {
  return store
      .query(
          "SELECT method, path, request_hash, status, body FROM idempotency\n"
          " WHERE caller = ? AND key = ?",
          claim.caller, claim.key)
      .fetch_optional<StoredRow>();
}

// What the stored row says about this request, when it is no longer ours to claim.
std::optional<Begin> classify(const StoredRow& row, const Claim& claim) {
  if (row.method != claim.method || row.path != claim.path ||
      row.request_hash != claim.request_hash) {
    return Reused{};
  }
  if (row.status) {
    std::string body;
    if (row.body) body.assign(row.body->begin(), row.body->end());
    return Replay{*row.status, std::move(body)};
  }
  return std::nullopt;  // in flight
}

}  // namespace

StoreResult<Begin> begin(const Store& store, const Claim& claim, std::int64_t now_ms,
                         Takeover takeover) {
  KELPO_TRY_ASSIGN(
      const auto inserted,
      store
          .query("INSERT INTO idempotency (caller, key, method, path, request_hash, "
                 "created_at)\n"
                 "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (caller, key) DO NOTHING",
                 claim.caller, claim.key, claim.method, claim.path, claim.request_hash, now_ms)
          .execute());
  if (inserted == 1) return Proceed{};

  KELPO_TRY_ASSIGN(const auto row, read_row(store, claim));
  if (!row) return InProgress{};  // released in the meantime
  if (auto settled = classify(*row, claim)) return std::move(*settled);
  if (takeover == Takeover::refused) return InProgress{};

  // One conditional update: of several requests taking over at once, one wins. The claim's
  // time becomes now, so the next takeover waits a full period again.
  KELPO_TRY_ASSIGN(const auto taken,
                   store
                       .query("UPDATE idempotency SET created_at = ?\n"
                              " WHERE caller = ? AND key = ? AND status IS NULL AND created_at < ?",
                              now_ms, claim.caller, claim.key, now_ms - kTakeoverAfterMs)
                       .execute());
  if (taken == 1) return Proceed{};
  return InProgress{};
}

StoreResult<Begin> inspect(const Store& store, const Claim& claim) {
  KELPO_TRY_ASSIGN(const auto row, read_row(store, claim));
  if (!row) return InProgress{};
  if (auto settled = classify(*row, claim)) return std::move(*settled);
  return InProgress{};
}

StoreResult<void> complete(const Store& store, std::string_view caller, std::string_view key,
                           std::int64_t status, std::string_view body) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(body.data());
  KELPO_TRY(store
                .query("UPDATE idempotency SET status = ?, body = ? WHERE caller = ? AND key = ?",
                       status, db::Blob{{data, body.size()}}, caller, key)
                .execute());
  return {};
}

StoreResult<void> release(const Store& store, std::string_view caller, std::string_view key) {
  KELPO_TRY(
      store.query("DELETE FROM idempotency WHERE caller = ? AND key = ?", caller, key).execute());
  return {};
}

}  // namespace kelpo::store::idempotency
