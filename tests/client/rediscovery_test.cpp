#include "client/rediscovery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace kelpo::client::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A browse that blocks until the test opens its gate, then answers the address of its turn
// (the first browse port 1, the second port 2, …).
struct GatedBrowse {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::atomic<int> runs{0};

  Browse browse() {
    return [this](const std::string&) -> std::optional<tcp::endpoint> {
      const int turn = ++runs;
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return open; });
      open = false;
      return tcp::endpoint(asio::ip::make_address_v4("10.0.0.9"),
                           static_cast<unsigned short>(turn));
    };
  }
  void let_one_through() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Waits (a guard against a hang, never a measure) until `done` holds.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

TEST(Rediscovery, EveryCallerWaitingWhenTheBrowseEndsGetsItsAnswerAndALaterOneStartsAnother) {
  for (const int callers : {1, 4, 16}) {
    SCOPED_TRACE(std::to_string(callers) + " callers");
    GatedBrowse gate;
    asio::thread_pool blocking(2);
    Rediscovery rediscovery(gate.browse(), "hub-1", blocking.get_executor());
    asio::io_context io;
    std::vector<std::optional<tcp::endpoint>> answers(static_cast<std::size_t>(callers) + 1);
    std::atomic<int> stored{0};
    auto ask = [&](std::size_t slot) {
      asio::co_spawn(
          io,
          [&, slot]() -> asio::awaitable<void> {
            std::function<void(const tcp::endpoint&)> count = [&](const tcp::endpoint&) {
              ++stored;
            };
            auto finding = rediscovery.find(std::move(count));
            answers[slot] = co_await std::move(finding);
          },
          asio::detached);
    };
    for (int i = 0; i < callers; ++i) ask(static_cast<std::size_t>(i));
    std::thread runner([&] { io.run(); });
    ASSERT_TRUE(eventually([&] { return rediscovery.waiting() == std::size_t(callers); }));
    gate.let_one_through();
    runner.join();
    EXPECT_EQ(gate.runs, 1);
    EXPECT_EQ(stored, 1);  // the address is stored once per browse, not once per caller
    for (int i = 0; i < callers; ++i) {
      ASSERT_TRUE(answers[static_cast<std::size_t>(i)]);
      EXPECT_EQ(answers[static_cast<std::size_t>(i)]->port(), 1);
    }

    // The browse has ended: the next caller is not answered from it but runs its own.
    io.restart();
    ask(static_cast<std::size_t>(callers));
    std::thread again([&] { io.run(); });
    ASSERT_TRUE(eventually([&] { return rediscovery.waiting() == 1; }));
    gate.let_one_through();
    again.join();
    EXPECT_EQ(gate.runs, 2);
    ASSERT_TRUE(answers.back());
    EXPECT_EQ(answers.back()->port(), 2);
  }
}

TEST(Rediscovery, ABrowseThatThrowsFindsNothing) {
  asio::thread_pool blocking(1);
  Rediscovery rediscovery(
      [](const std::string&) -> std::optional<tcp::endpoint> { throw std::runtime_error("mdns"); },
      "hub-1", blocking.get_executor());
  asio::io_context io;
  std::optional<std::optional<tcp::endpoint>> answer;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto finding = rediscovery.find({});
        answer = co_await std::move(finding);
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace kelpo::client::relay
