#include "online/plugin_kv.hpp"

#include "store/online/dead_letters.hpp"
#include "store/online/plugins.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::online {

store::StoreResult<void> PluginKeyValues::set(
    std::vector<std::pair<std::string, std::string>> pairs) {
  KELPO_TRY_ASSIGN(auto tx, ctx_.store().begin());
  const std::int64_t now = ctx_.now_ms();
  for (const auto& [key, value] : pairs) {
    KELPO_TRY(store::plugins::kv_set(tx, ctx_.plugin_id(), key, value, now));
  }
  KELPO_TRY(tx.commit());
  return {};
}

store::StoreResult<std::vector<bool>> PluginKeyValues::keep_dead_letters(
    const std::vector<core::DeadLetter>& letters) {
  KELPO_TRY_ASSIGN(auto tx, ctx_.store().begin());
  KELPO_TRY_ASSIGN(auto added,
                   store::dead_letters::keep(tx, ctx_.plugin_id(), letters, ctx_.now_ms()));
  KELPO_TRY(tx.commit());
  return added;
}

}  // namespace kelpo::online
