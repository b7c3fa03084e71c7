#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelpo::core {

// A few threads of their own for slow CPU work, behind a bounded queue, so that a burst of such
// work waits among itself instead of taking every thread of whoever asks for it.
//
// `run` hands a job over and blocks the calling thread until the job's result, its exception
// (rethrown to the caller) or the deadline. It refuses at once, without blocking, when the queue
// is full: at most `threads` jobs run at a time and at most `queue` more wait, so no more than
// threads + queue callers are ever blocked in `run`. A job whose caller gave up still runs; its
// result is dropped, so a job owns everything it uses.
//
// Safe to call from any thread. Destruction runs the jobs still queued, then joins.
class WorkPool {
 public:
  struct Options {
    std::size_t threads = 2;  // at least one
    std::size_t queue = 4;    // jobs that may wait for a thread; 0 runs only what finds one free
    std::string name = "kelpo-pool";  // its threads' name (core/thread_name.hpp)
    // Called on a worker that has had no job for `idle_after` since its last one, once per such
    // lull: where a worker gives back memory it kept for the jobs of a burst.
    std::function<void()> on_idle;
    std::chrono::milliseconds idle_after{std::chrono::seconds(2)};
  };

  enum class Refusal {
    busy,       // the queue was full; nothing was run
    timed_out,  // the deadline came first; the job may still run, and its result is dropped
  };

  explicit WorkPool(Options options);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  template <class Fn, class R = std::invoke_result_t<Fn&>>
  std::expected<R, Refusal> run(Fn job, std::chrono::milliseconds deadline) {
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> result = promise->get_future();
    const bool queued = post([promise, job = std::move(job)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          promise->set_value();
        } else {
          promise->set_value(job());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    if (!queued) return std::unexpected(Refusal::busy);
    if (result.wait_for(deadline) != std::future_status::ready) {
      return std::unexpected(Refusal::timed_out);
    }
    if constexpr (std::is_void_v<R>) {
      result.get();
      return {};
    } else {
      return result.get();
    }
  }

 private:
  // False when the queue is full.
  bool post(std::function<void()> job);
  void work();

  Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t admitted_ = 0;  // queued or running
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kelpo::core
