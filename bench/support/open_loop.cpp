#include "support/open_loop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kelpo::bench {
namespace {

using Clock = std::chrono::steady_clock;
using core::json::Json;

constexpr auto kReportEvery = std::chrono::seconds(2);
constexpr double kStockSeconds = 0.05;
constexpr auto kDrainAtMost = std::chrono::seconds(10);

enum class Step { create, send, pay };

struct Order {
  std::string id;
  std::int64_t total = 0;
};

struct Job {
  Step step = Step::create;
  Clock::time_point due;
  Order order;
};

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Hands each due step to a free client: a create at once, a send or a payment with the oldest
// order waiting for it, or, when none waits, to the next order that becomes ready.
class Schedule {
 public:
  void due(Step step, Clock::time_point when) {
    std::lock_guard lock(mutex_);
    if (step == Step::create) {
      jobs_.push_back({step, when, {}});
    } else if (auto& ready = waiting(step); !ready.empty()) {
      jobs_.push_back({step, when, std::move(ready.front())});
      ready.pop_front();
    } else {
      owed(step).push_back(when);
    }
    wake_.notify_one();
  }

  // `order` finished the step before `step`.
  void ready_for(Step step, Order order) {
    std::lock_guard lock(mutex_);
    if (auto& times = owed(step); !times.empty()) {
      jobs_.push_back({step, times.front(), std::move(order)});
      times.pop_front();
      ++late_;
      wake_.notify_one();
    } else {
      waiting(step).push_back(std::move(order));
    }
  }

  std::optional<Job> next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return std::nullopt;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    return job;
  }

  void done_one() {
    std::lock_guard lock(mutex_);
    --running_;
    idle_.notify_all();
  }

  // Waits, at most `longest`, for the steps handed out to end; then stops the clients.
  void drain_and_stop(Clock::duration longest) {
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, longest, [&] { return jobs_.empty() && running_ == 0; });
    stopping_ = true;
    jobs_.clear();
    wake_.notify_all();
  }

  long late() {
    std::lock_guard lock(mutex_);
    return late_;
  }

 private:
  std::deque<Order>& waiting(Step step) { return step == Step::send ? to_send_ : to_pay_; }
  std::deque<Clock::time_point>& owed(Step step) {
    return step == Step::send ? owed_send_ : owed_pay_;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  std::deque<Order> to_send_, to_pay_;
  std::deque<Clock::time_point> owed_send_, owed_pay_;
  int running_ = 0;
  long late_ = 0;
  bool stopping_ = false;
};

Order create(ApiClient& client, const Till& till) {
  std::string lines;
  for (std::size_t i = 0; i < till.products.size(); ++i) {
    lines += std::string(i ? "," : "") + R"({"productId":")" + till.products[i] +
             R"(","quantity":)" + (i == 1 ? "2" : "1") + "}";
  }
  const Json order =
      parsed(client.call("POST", "/orders", R"({"type":"takeout","lines":[)" + lines + "]}",
                         keyed(till.session)),
             201, "create order");
  return {text_of(order, "id"), integer_of(order, "totalCents")};
}

void send(ApiClient& client, const Till& till, const Order& order) {
  parsed(client.call("POST", "/orders/" + order.id + "/send", "{}", keyed(till.session)), 200,
         "send");
}

void pay(ApiClient& client, const Till& till, const Order& order) {
  parsed(client.call("POST", "/orders/" + order.id + "/payments",
                     R"({"method":"cash","tenderedCents":)" + std::to_string(order.total) + "}",
                     keyed(till.session)),
         201, "cash payment");
}

}  // namespace

OpenLoopFigures run_open_loop(std::uint16_t port, const std::string& token, const Till& till,
                              double rate, int seconds, int clients,
                              const std::string& report_shift,
                              const std::function<void(Clock::time_point)>& on_start) {
  OpenLoopFigures figures;
  figures.rate = rate;
  Schedule schedule;
  {
    // The stock: orders waiting to be sent and orders waiting to be paid.
    ApiClient client(port, token);
    const int stock = std::max(3, static_cast<int>(rate * kStockSeconds));
    for (int n = 0; n < stock; ++n) {
      const Order paid_next = create(client, till);
      send(client, till, paid_next);
      schedule.ready_for(Step::pay, paid_next);
      schedule.ready_for(Step::send, create(client, till));
    }
  }
  std::mutex figures_mutex;
  std::atomic<long> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      ApiClient client(port, token);
      while (auto job = schedule.next()) {
        try {
          if (job->step == Step::create) {
            Order order = create(client, till);
            const double ms = ms_between(job->due, Clock::now());
            schedule.ready_for(Step::send, std::move(order));
            std::lock_guard lock(figures_mutex);
            figures.create.push_back(ms);
            if (ms > OpenLoopFigures::kSlowMs) figures.slow_due.push_back(job->due);
          } else if (job->step == Step::send) {
            send(client, till, job->order);
            const double ms = ms_between(job->due, Clock::now());
            schedule.ready_for(Step::pay, std::move(job->order));
            std::lock_guard lock(figures_mutex);
            figures.send.push_back(ms);
            if (ms > OpenLoopFigures::kSlowMs) figures.slow_due.push_back(job->due);
          } else {
            pay(client, till, job->order);
            const double ms = ms_between(job->due, Clock::now());
            std::lock_guard lock(figures_mutex);
            figures.pay.push_back(ms);
            if (ms > OpenLoopFigures::kSlowMs) figures.slow_due.push_back(job->due);
          }
        } catch (const std::exception&) {
          ++failures;
        }
        schedule.done_one();
      }
    });
  }
  std::atomic<bool> reporting{!report_shift.empty()};
  std::thread reporter;
  if (reporting) {
    reporter = std::thread([&] {
      ApiClient client(port, token);
      const ApiHeaders headers = {{"X-Staff-Session", till.session}};
      auto next = Clock::now() + kReportEvery / 2;  // the first one within a short run too
      while (reporting) {
        std::this_thread::sleep_until(next);
        next += kReportEvery;
        if (!reporting) break;
        const auto at = Clock::now();
        const ApiAnswer answer =
            client.call("GET", "/shifts/" + report_shift + "/report", {}, headers);
        const double ms = ms_between(at, Clock::now());
        if (answer.status != 200) {
          ++failures;
          continue;
        }
        std::lock_guard lock(figures_mutex);
        figures.reports.push_back(ms);
      }
    });
  }

  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  const auto start = Clock::now();
  figures.started = start;
  if (on_start) on_start(start);
  const auto end = start + std::chrono::seconds(seconds);
  std::int64_t k = 0;
  for (auto when = start; when < end; when += interval, ++k) {
    std::this_thread::sleep_until(when);
    schedule.due(static_cast<Step>(k % 3), when);
  }
  schedule.drain_and_stop(kDrainAtMost);
  const double elapsed = ms_between(start, Clock::now()) / 1000.0;
  reporting = false;
  for (auto& t : threads) t.join();
  if (reporter.joinable()) reporter.join();
  figures.achieved =
      static_cast<double>(figures.create.size() + figures.send.size() + figures.pay.size()) /
      elapsed;
  figures.failures = failures;
  figures.late = schedule.late();
  return figures;
}

}  // namespace kelpo::bench
