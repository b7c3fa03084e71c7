#include "app/hub_memory.hpp"

#include <malloc.h>

#include <utility>

#include "core/free_pages.hpp"
#include "hub/store_slot.hpp"

namespace kelpo::app {

void limit_hub_heap() {
  // glibc gives a thread arena's free top back (madvise, and a TLB flush on every core) as soon
  // as it passes 128 KiB, and takes it again on the next request: under a write load that churn
  // cost a tenth of the hub's time, so a top is kept up to 4 MiB. malloc_trim (below) gives back
  // the free pages inside every arena but never a thread arena's top: left to glibc's default of
  // an arena per thread with a larger threshold, each of some twenty threads kept the top of its
  // largest burst for good (86 MiB after the reports of a year of orders). Four arenas, each
  // keeping at most that top, bound what a burst leaves behind; the request threads share them
  // with no cost the order bench could tell from its noise.
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

void trim_hub_heap() { core::give_back_free_pages(); }

void trim_hub_memory(const hub::StoreSlot* store) {
  if (store != nullptr) store->release_idle_memory();
  trim_hub_heap();
}

HeapTrimmer::HeapTrimmer(std::chrono::milliseconds period, std::function<void()> trim)
    : thread_([this, period, trim = std::move(trim)](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
          // Nothing but the stop ends the wait early: the mutex guards no state of its own.
          wake_.wait_for(lock, stop, period, [] { return false; });
          if (stop.stop_requested()) return;
          trim();
        }
      }) {}

}  // namespace kelpo::app
