#include "store/online/dead_letters.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "store/online/plugins.hpp"
#include "store/try.hpp"

namespace kelpo::store::dead_letters {

namespace {

struct StoredLetter {
  std::int64_t rowid = 0;
  std::string key;
  std::string value;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("rowid", r.rowid);
    visit("key", r.key);
    visit("value", r.value);
  }
};

struct Listed {
  std::int64_t rowid = 0;
  std::string key;
  core::DeadLetter letter;
};

// Newest first. The rowid breaks ties of one millisecond: a new key takes a rowid above every
// row's, so it is the order of arrival.
StoreResult<std::vector<Listed>> read_all(db::Connection& connection, std::string_view plugin_id) {
  KELPO_TRY_ASSIGN(auto rows,
                   connection
                       .query("SELECT rowid, key, value FROM plugin_kv\n"
                              "WHERE plugin_id = ? AND substr(key, 1, ?) = ?",
                              plugin_id, static_cast<std::int64_t>(kPrefix.size()), kPrefix)
                       .fetch_all<StoredLetter>());
  std::vector<Listed> out;
  for (auto& row : rows) {
    auto letter = core::json::read<core::DeadLetter>(row.value);
    out.push_back(Listed{.rowid = row.rowid,
                         .key = row.key,
                         .letter = letter ? std::move(*letter)
                                          : core::DeadLetter{.id = row.key.substr(kPrefix.size()),
                                                             .message = std::move(row.value)}});
  }
  std::ranges::sort(out, [](const Listed& a, const Listed& b) {
    return std::tie(a.letter.kept_at, a.rowid) > std::tie(b.letter.kept_at, b.rowid);
  });
  return out;
}

std::string key_of(std::string_view id) { return std::string(kPrefix) + std::string(id); }

}  // namespace

StoreResult<bool> keep(db::WriteTransaction& tx, std::string_view plugin_id,
                       const core::DeadLetter& letter, std::int64_t now_ms) {
  const std::string key = key_of(letter.id);
  KELPO_TRY_ASSIGN(auto before, plugins::kv_get(tx, plugin_id, key));
  KELPO_TRY(plugins::kv_set(tx, plugin_id, key, core::json::write(letter), now_ms));
  KELPO_TRY_ASSIGN(auto kept, read_all(tx, plugin_id));
  for (std::size_t i = kKept; i < kept.size(); ++i) {
    KELPO_TRY(plugins::kv_delete(tx, plugin_id, kept[i].key));
  }
  return !before.has_value();
}

StoreResult<std::vector<core::DeadLetter>> list(db::Connection& connection,
                                                std::string_view plugin_id) {
  KELPO_TRY_ASSIGN(auto kept, read_all(connection, plugin_id));
  std::vector<core::DeadLetter> out;
  out.reserve(kept.size());
  for (auto& listed : kept) out.push_back(std::move(listed.letter));
  return out;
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
