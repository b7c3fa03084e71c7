#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// How a process that runs the hub (`kelpo hub`, `kelpo-hub`, or the app in the hub role) keeps
// glibc's heap from staying at its peak: the allocator's settings, made before the hub's threads
// start, and the free pages handed back every few seconds while the hub runs.
namespace kelpo::hub {
class StoreSlot;
}

namespace kelpo::app {

// While the hub runs, freed memory is handed back this often: glibc keeps what a burst of
// requests or a thousand closed WebSocket sessions freed in the arenas of the threads that freed
// it, and the resident size would stay at the peak for good.
inline constexpr std::chrono::seconds kHeapTrimPeriod{5};

// At most four arenas, each keeping a free top of at most 4 MiB. Call before the hub's threads
// start: the arena limit holds for arenas made after it. Any thread.
void limit_hub_heap();

// Hands the free pages inside every arena back to the system (core::give_back_free_pages).
// Any thread.
void trim_hub_heap();

// A period's trim of a running hub: first the page caches of the idle connections
// (store::Store::release_idle_memory; what a busy moment read keeps its allocations scattered
// over pages the heap could otherwise give back), then the heap. `store` may be null (no
// hub) or empty (no store): the heap alone. Any thread.
void trim_hub_memory(const hub::StoreSlot* store);

// A thread that calls `trim` every `period` (the first one a period after the start) until the
// trimmer is dropped. For a process whose own threads have no free moment to do it, such as
// the app, whose main thread runs the window. Made and dropped by one thread.
class HeapTrimmer {
 public:
  explicit HeapTrimmer(std::chrono::milliseconds period = kHeapTrimPeriod,
                       std::function<void()> trim = trim_hub_heap);
  // Wakes the thread at once, however long its period, and waits for it (the thread is a
  // jthread, whose stop wakes the wait): no trim runs after.
  ~HeapTrimmer() = default;
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: it starts after, and stops before, the members it uses
};

}  // namespace kelpo::app
