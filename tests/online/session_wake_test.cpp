#include "online/session_wake.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

// The live session's wait on its reader and its ping timer. Timers set in the distant past come
// due in the order of their times within one turn of the event loop, which lets each case fix
// whether the reader hands a message over before, with or after the ping timer's turn.
namespace kelpo::online {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using TimePoint = asio::steady_timer::time_point;

struct Outcome {
  Wake wake;
  bool handed_over = false;  // the reader's message left it (taken by the wait)
};

// `offer_at`: when the reader offers one message ("hello"), or never; `tick_at`: when the ping
// timer is due; `closed`: the reader's channel is closed before the wait.
Outcome wait_once(std::optional<TimePoint> offer_at, TimePoint tick_at, bool closed) {
  asio::io_context context;
  Inbound inbound(context, 0);
  asio::steady_timer ticker(context);
  ticker.expires_at(tick_at);
  if (closed) inbound.close();
  Outcome out;
  asio::co_spawn(
      context, [&]() -> asio::awaitable<void> { out.wake = co_await next_wake(inbound, ticker); },
      asio::detached);
  if (offer_at) {
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          asio::steady_timer offer(co_await asio::this_coro::executor);
          offer.expires_at(*offer_at);
          co_await offer.async_wait(asio::use_awaitable);
          out.handed_over = inbound.try_send(boost::system::error_code{},
                                             Incoming{.text = true, .body = "hello", .error = {}});
        },
        asio::detached);
  }
  context.run();
  return out;
}

TEST(SessionWake, NeitherTheTickNorAMessageIsLost) {
  const TimePoint past{};  // long before any test runs
  const TimePoint later = asio::steady_timer::clock_type::now() + 1h;
  const struct {
    const char* name;
    std::optional<TimePoint> offer_at;
    TimePoint tick_at;
    bool closed;
    bool ticked;
    bool message;  // the wait reports the message (and so the reader handed it over)
    bool handed_over;
    bool inbound_error;
  } cases[] = {
      {"message handed over just before the tick's turn", past + 1ms, past + 2ms, false, true, true,
       true, false},
      {"message alone", past + 1ms, later, false, false, true, true, false},
      {"tick alone", std::nullopt, past + 2ms, false, true, false, false, false},
      {"message offered after the tick's turn stays with the reader", past + 3ms, past + 2ms, false,
       true, false, false, false},
      {"closed channel", std::nullopt, later, true, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = wait_once(c.offer_at, c.tick_at, c.closed);
    EXPECT_EQ(out.wake.ticked, c.ticked);
    EXPECT_EQ(out.wake.incoming.has_value(), c.message);
    if (out.wake.incoming) {
      EXPECT_TRUE(out.wake.incoming->text);
      EXPECT_EQ(out.wake.incoming->body, "hello");
    }
    EXPECT_EQ(out.handed_over, c.handed_over);
    EXPECT_EQ(static_cast<bool>(out.wake.inbound_error), c.inbound_error)
        << out.wake.inbound_error.message();
  }
}

}  // namespace
}  // namespace kelpo::online
