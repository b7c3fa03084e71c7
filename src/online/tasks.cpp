#include "online/tasks.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

#include "core/thread_name.hpp"
#include "online/cloud_client.hpp"

namespace kelpo::online {

namespace asio = boost::asio;

struct Task::State {
  explicit State(asio::any_io_executor e) : executor(std::move(e)) {}
  asio::any_io_executor executor;
  asio::cancellation_signal signal;
  StopFlag stop;
  std::atomic<bool> done{false};
};

Task Task::spawn(asio::any_io_executor executor,
                 std::function<asio::awaitable<void>(StopFlag)> body) {
  Task task;
  task.state_ = std::make_shared<State>(executor);
  auto state = task.state_;
  asio::co_spawn(
      executor,
      [state, body = std::move(body)]() -> asio::awaitable<void> { co_await body(state->stop); },
      asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr failure) {
        state->done.store(true);
        if (!failure || state->stop.stopped()) return;
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          log_to_stderr(std::string("kelpo online: a task failed: ") + e.what());
        } catch (...) {
          log_to_stderr("kelpo online: a task failed");
        }
      }));
  return task;
}

bool Task::finished() const { return !state_ || state_->done.load(); }

void Task::cancel() const {
  if (!state_) return;
  state_->stop.request();
  asio::post(state_->executor, [state = state_] {
    if (!state->done.load()) state->signal.emit(asio::cancellation_type::all);
  });
}

std::chrono::milliseconds SteadySleeper::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

asio::awaitable<void> SteadySleeper::sleep(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(duration);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

namespace {
void release_guard(void* p) {
  delete static_cast<asio::executor_work_guard<asio::io_context::executor_type>*>(p);
}
}  // namespace

Runtime::Runtime()
    : guard_(
          new asio::executor_work_guard<asio::io_context::executor_type>(context_.get_executor()),
          release_guard),
      thread_([this] {
        core::name_this_thread("kelpo-online");
        context_.run();
      }) {}

Runtime::~Runtime() {
  guard_.reset();
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelpo::online
