#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Background work of the online link: tasks are coroutines on one executor that can be asked to
// stop. Cancelling never waits: the task stops at its next waiting point (a sleep, a request, a
// socket read) and never resumes.
namespace kelpo::online {

// What a running task looks at to learn that it was asked to stop.
class StopFlag {
 public:
  StopFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  bool stopped() const { return flag_->load(); }
  void request() const { flag_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// A handle on one task. Copies share the task; dropping every copy leaves it running.
class Task {
 public:
  // Starts `body` on `executor`. An exception that leaves it ends the task and is logged once.
  static Task spawn(boost::asio::any_io_executor executor,
                    std::function<boost::asio::awaitable<void>(StopFlag)> body);

  bool finished() const;
  // Any thread. The task's pending wait is cancelled on its executor.
  void cancel() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The monotonic clock and the sleeps of the link's back-off and polling; tests pin both.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual std::chrono::milliseconds now() const = 0;
  virtual boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) = 0;
};

// steady_clock and Asio timers on the calling coroutine's executor.
class SteadySleeper : public Sleeper {
 public:
  std::chrono::milliseconds now() const override;
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) override;
};

// One thread running the link's executor for the program's life; stops (cancelling nothing,
// abandoning what still runs) when destroyed.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return context_.get_executor(); }

 private:
  boost::asio::io_context context_;
  std::unique_ptr<void, void (*)(void*)> guard_;
  std::thread thread_;
};

}  // namespace kelpo::online
