#include "devices/bluetooth/pacer.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kelpo::devices::bluetooth {
namespace {

class SystemPacer final : public Pacer {
 public:
  ~SystemPacer() override { stop(); }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  bool sleep(std::chrono::milliseconds d) override {
    std::unique_lock guard(lock_);
    return !wake_.wait_for(guard, d, [&] { return stopping_; });
  }

  void spawn(std::function<void()> work) override {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::thread([work = std::move(work), done] {
                                work();
                                done->store(true);
                              }),
                              done});
  }

  void stop() override {
    std::vector<Worker> workers;
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
      workers.swap(workers_);
    }
    wake_.notify_all();
    for (auto& worker : workers) worker.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // Joins the work that has ended, so a long-running hub keeps no finished threads; under lock_.
  void reap() {
    std::erase_if(workers_, [](Worker& worker) {
      if (!worker.done->load()) return false;
      worker.thread.join();
      return true;
    });
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Worker> workers_;
};

}  // namespace

std::shared_ptr<Pacer> system_pacer() { return std::make_shared<SystemPacer>(); }

}  // namespace kelpo::devices::bluetooth
