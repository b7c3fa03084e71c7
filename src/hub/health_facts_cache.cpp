#include "hub/health_facts_cache.hpp"

#include <utility>

namespace kelpo::hub {

std::expected<HealthFacts, store::StoreError> HealthFactsCache::get() {
  // The generation is read before loading: a commit that lands during the load moves it on, so
  // facts that may predate that commit are never taken as current.
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  std::shared_ptr<const Entry> cached;
  {
    std::lock_guard lock(mutex_);
    cached = cached_;
  }
  if (cached && cached->generation == generation) return cached->facts;

  auto loaded = load_();
  if (!loaded) {
    const auto fault = loaded.error().storage_fault();
    if (!fault) return loaded;
    HealthFacts last = cached ? cached->facts : HealthFacts{};
    last.unread = fault;
    return last;
  }
  // Without an identity yet the facts are not kept: the identity's write appends no event, so
  // nothing would move the generation on when it comes.
  if (!loaded || loaded->hub_id.empty()) return loaded;
  auto entry = std::make_shared<const Entry>(Entry{generation, *loaded});
  std::lock_guard lock(mutex_);
  // A slower reader of an older generation must not replace a newer entry.
  if (!cached_ || cached_->generation <= generation) cached_ = std::move(entry);
  return loaded;
}

}  // namespace kelpo::hub
