#include "store/online/dead_letters.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "core/digest.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "store/online/plugins.hpp"
#include "store/try.hpp"

namespace kelpo::store::dead_letters {

namespace {

// The time a stored value holds, read by SQLite row by row, so that ordering and paging hold no
// message. A value that is no JSON, or holds no whole-number `keptAt`, is
// from time 0, as the listing shows it.
#define KELPO_KEPT_AT                                                                  \
  "CASE WHEN json_valid(value) THEN CASE json_type(value, '$.keptAt') WHEN 'integer' " \
  "THEN json_extract(value, '$.keptAt') ELSE 0 END ELSE 0 END"

// ?1 plugin, ?2 prefix length, ?3 prefix.
#define KELPO_OF_PLUGIN "plugin_id = ?1 AND substr(key, 1, ?2) = ?3"
#define KELPO_LETTERS "SELECT key, " KELPO_KEPT_AT " AS kept FROM plugin_kv WHERE " KELPO_OF_PLUGIN

// The page is chosen by key and time alone and only its values are read, so the sorting never
// holds a message. The key sorts as the id does, every key having the same prefix; with no id,
// `key < ''` never holds, so the bound is the time alone.
constexpr const char* kPage =
    "SELECT p.key, p.value, k.kept FROM (\n"
    "  SELECT key, kept FROM (" KELPO_LETTERS
    ")\n"
    "  WHERE kept < ?4 OR (kept = ?4 AND key < ?5)\n"
    "  ORDER BY kept DESC, key DESC LIMIT ?6) AS k\n"
    "JOIN plugin_kv AS p ON p.plugin_id = ?1 AND p.key = k.key\n"
    "ORDER BY k.kept DESC, k.key DESC";

constexpr const char* kDropBeyond =
    "DELETE FROM plugin_kv WHERE plugin_id = ?1 AND key IN (\n"
    "  SELECT key FROM (" KELPO_LETTERS ") ORDER BY kept DESC, key DESC LIMIT -1 OFFSET ?4)";

// Values without a digest of their message: kept whole by an older hub, or not readable at all.
constexpr const char* kUnbounded =
    "SELECT key, value, " KELPO_KEPT_AT
    " AS kept FROM plugin_kv\n"
    "WHERE " KELPO_OF_PLUGIN
    " AND CASE WHEN NOT json_valid(value) THEN 1\n"
    "  WHEN json_type(value, '$.messageSha256') IS NOT 'text' THEN 1\n"
    "  ELSE json_extract(value, '$.messageSha256') = '' END";

#undef KELPO_LETTERS
#undef KELPO_OF_PLUGIN
#undef KELPO_KEPT_AT

std::string key_of(std::string_view id) { return std::string(kPrefix) + std::string(id); }

// One stored row as the listing shows it; each row is read and bounded as it arrives, so a page
// of letters an older hub kept whole holds one whole message in memory at a time.
db::Result<core::DeadLetter> shown(const db::Row& row) {
  auto key = row.get_at<std::string>(0);
  if (!key) return std::unexpected(std::move(key).error());
  auto value = row.get_at<std::string>(1);
  if (!value) return std::unexpected(std::move(value).error());
  auto kept = row.get_at<std::int64_t>(2);
  if (!kept) return std::unexpected(std::move(kept).error());
  auto letter = core::json::read<core::DeadLetter>(*value);
  if (letter && !letter->message_sha256.empty()) return std::move(*letter);
  return bounded(letter ? std::move(*letter)
                        : core::DeadLetter{.id = key->substr(kPrefix.size()),
                                           .kept_at = *kept,
                                           .message = std::move(*value)});
}

// The key of a row `kUnbounded` found and the value that replaces it.
db::Result<std::pair<std::string, std::string>> rewritten(const db::Row& row) {
  auto key = row.get_at<std::string>(0);
  if (!key) return std::unexpected(std::move(key).error());
  auto letter = shown(row);
  if (!letter) return std::unexpected(std::move(letter).error());
  return std::pair{std::move(*key), core::json::write(*letter)};
}

}  // namespace

core::DeadLetter bounded(core::DeadLetter letter) {
  letter.message_length = static_cast<std::int64_t>(letter.message.size());
  letter.message_sha256 = core::sha256_hex(letter.message);
  if (letter.message.size() > kHeadBytes) {
    std::size_t end = kHeadBytes;
    // The first byte left out continues a character: leave out the rest of that character, at
    // most three bytes before it in UTF-8.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(letter.message[end]) & 0xC0) == 0x80;
         ++back) {
      --end;
    }
    letter.message.resize(end);
  }
  return letter;
}

StoreResult<bool> keep(db::WriteTransaction& tx, std::string_view plugin_id,
                       const core::DeadLetter& letter, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto added, keep(tx, plugin_id, std::span(&letter, 1), now_ms));
  return added.front();
}

StoreResult<std::vector<bool>> keep(db::WriteTransaction& tx, std::string_view plugin_id,
                                    std::span<const core::DeadLetter> letters,
                                    std::int64_t now_ms) {
  const auto prefix_size = static_cast<std::int64_t>(kPrefix.size());
  std::vector<bool> added;
  added.reserve(letters.size());
  for (const auto& letter : letters) {
    const std::string key = key_of(letter.id);
    KELPO_TRY_ASSIGN(
        auto before,
        tx.query("SELECT 1 FROM plugin_kv WHERE plugin_id = ? AND key = ?", plugin_id, key)
            .fetch_optional_scalar<std::int64_t>());
    added.push_back(!before.has_value());
    KELPO_TRY(plugins::kv_set(tx, plugin_id, key, core::json::write(bounded(letter)), now_ms));
  }
  // Letters an older hub kept whole are bounded once, by the first keep after it.
  KELPO_TRY_ASSIGN(auto unbounded,
                   tx.query(kUnbounded, plugin_id, prefix_size, kPrefix).fetch_all(rewritten));
  for (const auto& [old_key, value] : unbounded) {
    KELPO_TRY(plugins::kv_set(tx, plugin_id, old_key, value, now_ms));
  }
  KELPO_TRY_ASSIGN(auto dropped_now, tx.query(kDropBeyond, plugin_id, prefix_size, kPrefix,
                                              static_cast<std::int64_t>(kKept))
                                         .execute());
  if (dropped_now > 0) {
    KELPO_TRY_ASSIGN(auto so_far, dropped(tx, plugin_id));
    KELPO_TRY(plugins::kv_set(tx, plugin_id, kDroppedKey,
                              std::to_string(so_far + static_cast<std::int64_t>(dropped_now)),
                              now_ms));
  }
  return added;
}

StoreResult<std::vector<core::DeadLetter>> list(db::Connection& connection,
                                                std::string_view plugin_id, const PageBound& bound,
                                                std::int64_t limit) {
  const std::string before_key = bound.before_id ? key_of(*bound.before_id) : std::string();
  KELPO_TRY_ASSIGN(auto letters,
                   connection
                       .query(kPage, plugin_id, static_cast<std::int64_t>(kPrefix.size()), kPrefix,
                              bound.before_ms, before_key, limit)
                       .fetch_all(shown));
  return letters;
}

StoreResult<std::int64_t> dropped(db::Connection& connection, std::string_view plugin_id) {
  KELPO_TRY_ASSIGN(auto value,
                   connection
                       .query("SELECT value FROM plugin_kv WHERE plugin_id = ? AND key = ?",
                              plugin_id, kDroppedKey)
                       .fetch_optional_scalar<std::string>());
  if (!value) return std::int64_t{0};
  // Written only here, as a decimal count; anything else counts as none.
  std::int64_t count = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9' || count > (INT64_MAX - 9) / 10) return std::int64_t{0};
    count = count * 10 + (c - '0');
  }
  return count;
}

StoreResult<bool> dismiss(db::Connection& connection, std::string_view plugin_id,
                          std::string_view id) {
  KELPO_TRY_ASSIGN(auto removed, connection
                                     .query("DELETE FROM plugin_kv WHERE plugin_id = ? AND key = ?",
                                            plugin_id, key_of(id))
                                     .execute());
  return removed > 0;
}

}  // namespace kelpo::store::dead_letters
