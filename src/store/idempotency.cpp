#include "store/idempotency.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "store/deflate.hpp"
#include "store/try.hpp"

namespace kelpo::store::idempotency {

namespace {

struct StoredRow {
  std::string method;
  std::string path;
  std::string request_hash;
  std::optional<std::int64_t> status;
  std::optional<std::vector<std::uint8_t>> body;
  std::int64_t created_at = 0;
  std::optional<std::string> hub_start;
  std::int64_t deflated = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("method", r.method);
    visit("path", r.path);
    visit("request_hash", r.request_hash);
    visit("status", r.status);
    visit("body", r.body);
    visit("created_at", r.created_at);
    visit("hub_start", r.hub_start);
    visit("deflated", r.deflated);
  }
};

// A row whose hash an older version wrote plain.
struct PlainRow {
  std::string caller;
  std::string key;
  std::string request_hash;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("caller", r.caller);
    visit("key", r.key);
    visit("request_hash", r.request_hash);
  }
};

// Whether the row's stored hash is the claim's: the keyed one, or the plain one of an older row.
bool same_body(std::string_view stored, const Claim& claim) {
  return stored == claim.request_hash ||
         (!claim.legacy_hash.empty() && stored == claim.legacy_hash);
}

// The claim's hub start as a row keeps it: NULL when empty.
std::optional<std::string_view> start_of(const Claim& claim) {
  if (claim.hub_start.empty()) return std::nullopt;
  return claim.hub_start;
}

db::Blob blob_of(std::string_view bytes) {
  return db::Blob{{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}};
}

}  // namespace

StoreResult<Begin> look(db::Connection& db, const Claim& claim, std::int64_t now_ms,
                        Takeover takeover) {
  KELPO_TRY_ASSIGN(const auto row,
                   db.query("SELECT method, path, request_hash, status, body, created_at,\n"
                            "       hub_start, deflated\n"
                            "  FROM idempotency WHERE caller = ? AND key = ?",
                            claim.caller, claim.key)
                       .fetch_optional<StoredRow>());
  if (!row) return Proceed{ClaimKind::fresh};
  if (row->method != claim.method || row->path != claim.path) return Reused{};
  if (row->request_hash.starts_with(kUncheckedPrefix)) return Unchecked{};
  if (!same_body(row->request_hash, claim)) return Reused{};
  if (row->status) {
    std::string body;
    if (row->body && row->deflated != 0) {
      auto inflated = deflate::inflate(*row->body);
      if (!inflated) return std::unexpected(StoreError::json("stored answer", "not a zlib stream"));
      body = std::move(*inflated);
    } else if (row->body) {
      body.assign(row->body->begin(), row->body->end());
    }
    return Replay{*row->status, std::move(body)};
  }
  // An empty start is written as NULL, so it compares as one.
  const bool earlier_start = row->hub_start.value_or(std::string()) != claim.hub_start;
  if (takeover == Takeover::at_once ||
      (takeover == Takeover::allowed &&
       (earlier_start || row->created_at < now_ms - kTakeoverAfterMs))) {
    return Proceed{ClaimKind::takeover};
  }
  return InProgress{};
}

StoreResult<bool> claim(db::WriteTransaction& tx, const Claim& claim, ClaimKind kind,
                        std::int64_t now_ms, Takeover takeover) {
  if (kind == ClaimKind::fresh) {
    KELPO_TRY_ASSIGN(const auto inserted,
                     tx.query("INSERT INTO idempotency (caller, key, method, path, request_hash, "
                              "created_at, hub_start)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (caller, key) DO NOTHING",
                              claim.caller, claim.key, claim.method, claim.path, claim.request_hash,
                              now_ms, start_of(claim))
                         .execute());
    return inserted == 1;
  }
  // One conditional update: of several attempts taking over at once, one wins. A row of either
  // hash matches (without a legacy hash, the new one stands in for it).
  const std::string_view legacy =
      claim.legacy_hash.empty() ? claim.request_hash : claim.legacy_hash;
  KELPO_TRY_ASSIGN(
      const auto taken,
      tx.query("UPDATE idempotency SET created_at = ?, hub_start = ?\n"
               " WHERE caller = ? AND key = ? AND method = ? AND path = ?\n"
               "   AND request_hash IN (?, ?) AND status IS NULL\n"
               "   AND (? OR created_at < ? OR hub_start IS NOT ?)",
               now_ms, start_of(claim), claim.caller, claim.key, claim.method, claim.path,
               claim.request_hash, legacy, std::int64_t{takeover == Takeover::at_once},
               now_ms - kTakeoverAfterMs, start_of(claim))
          .execute());
  return taken == 1;
}

StoreResult<void> answer(db::WriteTransaction& tx, const Claim& claim, std::int64_t now_ms,
                         std::int64_t status, std::string_view body) {
  std::optional<std::vector<std::uint8_t>> stream;
  if (body.size() >= kDeflateFrom) stream = deflate::compress(body);
  KELPO_TRY(tx.query("INSERT INTO idempotency (caller, key, method, path, request_hash, "
                     "created_at, hub_start, status, body, deflated)\n"
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                     "ON CONFLICT (caller, key) DO UPDATE SET status = excluded.status,\n"
                     "  body = excluded.body, deflated = excluded.deflated",
                     claim.caller, claim.key, claim.method, claim.path, claim.request_hash, now_ms,
                     start_of(claim), status, stream ? db::Blob{*stream} : blob_of(body),
                     stream ? 1 : 0)
                .execute());
  return {};
}

StoreResult<void> release(db::WriteTransaction& tx, std::string_view caller, std::string_view key) {
  KELPO_TRY(
      tx.query("DELETE FROM idempotency WHERE caller = ? AND key = ?", caller, key).execute());
  return {};
}

StoreResult<std::int64_t> key_plain_hashes(
    db::WriteTransaction& tx, const std::function<std::string(std::string_view plain)>& keyed) {
  KELPO_TRY_ASSIGN(const auto rows, tx.query("SELECT caller, key, request_hash FROM idempotency"
                                             " WHERE length(request_hash) = 64")
                                        .fetch_all<PlainRow>());
  for (const PlainRow& row : rows) {
    KELPO_TRY(tx.query("UPDATE idempotency SET request_hash = ? WHERE caller = ? AND key = ?",
                       keyed(row.request_hash), row.caller, row.key)
                  .execute());
  }
  return static_cast<std::int64_t>(rows.size());
}

StoreResult<std::int64_t> mark_keyed_unchecked(db::WriteTransaction& tx) {
  KELPO_TRY_ASSIGN(
      const auto marked,
      tx.query("UPDATE idempotency SET request_hash = ?1 || request_hash\n"
               "  WHERE length(request_hash) <> 64 AND substr(request_hash, 1, ?2) <> ?1",
               kUncheckedPrefix, static_cast<std::int64_t>(kUncheckedPrefix.size()))
          .execute());
  return static_cast<std::int64_t>(marked);
}

}  // namespace kelpo::store::idempotency
