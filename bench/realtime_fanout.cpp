// Realtime fan-out figures: how fast the pump's frames reach many sessions.
//  1. In process: build N event frames once and broadcast them to M receivers, each drained by
//     its own thread.
//  2. End to end: a hub on loopback with M WebSocket clients; N events committed in batches of
//     100, a batch only while every client is less than half the channel behind (a writer far
//     ahead of its readers only measures how fast sessions are told to resync); the time until
//     every client holds every frame.
// Usage: kelpo_bench_realtime_fanout [receivers=50] [events=5000]
#include <unistd.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/json/value.hpp"
#include "hub/api/token.hpp"
#include "hub/hub.hpp"
#include "hub/realtime/realtime.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/store.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kelpo;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

store::Event sample_event(std::int64_t seq) {
  store::Event e;
  e.seq = seq;
  e.type = "kitchen.item_status";
  e.entity = "order";
  e.entity_id = "0190f1e2-aaaa-7bbb-8ccc-000000000001";
  e.payload = *core::json::parse(
      R"({"status":"ready","orderId":"o","number":"12","tableId":"t","tableName":"T4",)"
      R"("staffId":"s","items":[{"name":"Tacos al pastor","quantity":3},{"name":"Agua","quantity":1}]})");
  e.created_at = 1700000000000 + seq;
  return e;
}

void in_process(int receivers, int events) {
  auto channel = hub::realtime::Broadcast::create(static_cast<std::size_t>(events) + 1);
  std::vector<std::unique_ptr<hub::realtime::Receiver>> subs;
  for (int i = 0; i < receivers; ++i) subs.push_back(channel->subscribe());

  const auto build_start = Clock::now();
  std::vector<hub::realtime::EventFrame> frames;
  for (int i = 1; i <= events; ++i) frames.push_back(hub::realtime::event_frame(sample_event(i)));
  const double build = seconds_since(build_start);

  const auto start = Clock::now();
  std::vector<std::thread> drains;
  for (auto& sub : subs) {
    drains.emplace_back([&sub, events] {
      int got = 0;
      while (got < events) {
        if (auto item = sub->try_receive()) {
          ++got;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  const std::size_t frame_bytes = frames.empty() ? 0 : frames.front().json->size();
  for (auto& f : frames) channel->send(std::move(f));
  for (auto& t : drains) t.join();
  const double fan = seconds_since(start);
  std::printf("in process: %d frames built in %.3f s (%.0f frames/s, %zu bytes each)\n", events,
              build, events / build, frame_bytes);
  std::printf("in process: %d frames to %d receivers in %.3f s (%.0f deliveries/s)\n", events,
              receivers, fan, static_cast<double>(events) * receivers / fan);
}

void end_to_end(int receivers, int events) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  const auto dir =
      std::filesystem::temp_directory_path() / ("kelpo-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto store = store::Store::open(dir / "kelpo.db");
  if (!store) {
    std::printf("cannot open a store: %s\n", store.error().text().c_str());
    return;
  }
  hub::HubConfig config;
  config.local_token = hub::new_token();
  config.store = std::make_unique<store::Store>(*store);
  auto hub = hub::start(std::move(config));
  if (!hub) {
    std::printf("cannot start the hub: %s\n", hub.error().c_str());
    return;
  }
  const std::string address = (*hub)->local_address();
  const std::string port = address.substr(address.rfind(':') + 1);
  const std::string hello = R"({"type":"hello","token":")" + (*hub)->local_token() + "\"}";

  std::vector<double> done(static_cast<std::size_t>(receivers), 0);
  std::vector<std::atomic<int>> progress(static_cast<std::size_t>(receivers));
  std::vector<std::thread> clients;
  std::atomic<int> ready = 0;
  std::atomic<int> lagged = 0;
  Clock::time_point start;
  std::atomic<bool> started = false;
  for (int i = 0; i < receivers; ++i) {
    clients.emplace_back([&, i] {
      asio::io_context io;
      beast::websocket::stream<asio::ip::tcp::socket> ws(io);
      asio::ip::tcp::resolver resolver(io);
      asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", port));
      ws.handshake("127.0.0.1", "/api/v1/ws");
      ws.write(asio::buffer(hello));
      beast::flat_buffer welcome;
      ws.read(welcome);
      ++ready;
      int got = 0;
      while (got < events) {
        beast::flat_buffer b;
        beast::error_code ec;
        ws.read(b, ec);
        if (ec) break;
        if (beast::buffers_to_string(b.data()).find(R"("type":"resync")") != std::string::npos) {
          ++lagged;  // fell more than the channel behind: a device would reload here
          break;
        }
        ++got;
        progress[static_cast<std::size_t>(i)] = got;
      }
      progress[static_cast<std::size_t>(i)] = events;  // ended: never holds the writer back
      while (!started) std::this_thread::yield();
      done[static_cast<std::size_t>(i)] = seconds_since(start);
    });
  }
  while (ready < receivers) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  start = Clock::now();
  started = true;
  constexpr int kBatch = 100;
  const int ahead = static_cast<int>(hub::realtime::kBroadcastCapacity / 2);
  for (int written = 0; written < events;) {
    const auto wait_until = Clock::now() + std::chrono::seconds(10);
    auto slowest = [&] {
      int least = events;
      for (const auto& p : progress) least = std::min(least, p.load());
      return least;
    };
    while (written - slowest() > ahead && Clock::now() < wait_until) std::this_thread::yield();
    auto tx = store->begin();
    for (int j = 0; j < kBatch && written < events; ++j, ++written) {
      (void)store::events::append(*tx, {.type = store::EventType::KitchenItemStatus,
                                        .entity_id = "o",
                                        .payload = sample_event(written).payload});
    }
    (void)tx->commit();
  }
  const double committed = seconds_since(start);
  for (auto& t : clients) t.join();
  double slowest = 0;
  for (double d : done) slowest = std::max(slowest, d);
  std::printf(
      "end to end: %d events committed in %.3f s; %d sessions done after %.3f s, %d of them told "
      "to resync (lagged); %.0f frame deliveries/s\n",
      events, committed, receivers, slowest, lagged.load(),
      static_cast<double>(events) * (receivers - lagged.load()) / slowest);
  hub->reset();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const int receivers = argc > 1 ? std::atoi(argv[1]) : 50;
  const int events = argc > 2 ? std::atoi(argv[2]) : 5000;
  in_process(receivers, events);
  end_to_end(receivers, events);
  return 0;
}
