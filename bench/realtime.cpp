// Realtime figures of `kelpo hub` (a child process) with many WebSocket sessions on loopback:
//  - commit → receipt: PATCH /staff/{id} requests sent one after another at a steady pace, each
//    committing one event; for every session and every event, the time from sending the request
//    (the commit follows it) until the session holds the event's frame. p50 and p99.
//  - memory: the hub's resident set idle, with the sessions open, during the paced writes and a
//    write burst (wrk), and 10 s after every session closed and the load stopped; idle and after
//    split into the hub's own memory and its files' pages. Then ten more bursts, each opening as
//    many sessions, writing for a second and closing them: a leak shows as growth that goes on
//    burst after burst, so the growth over the last seven bursts together is held to 0.5 MiB a
//    burst.
//  - resyncs: how many sessions the hub told to resync (it does when a session falls too far
//    behind), when (from the burst's start) and why.
//  - the ceiling: the frames the hub sent, fanned out at the same pace to as many sessions by a
//    trivial Beast broadcaster (as many threads as the hub has I/O threads), the time from handing
//    it a frame until a session holds it; the hub's figures as ratios of it. And the burst's: a
//    frame handed to it at the burst's writes a second, the frames a second a session took.
// Usage: kelpo_bench_realtime [sessions=1000] [events=300] [pace_ms=50] [burst_seconds=5]
//                             [bursts=10]
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/hub.hpp"
#include "support/hub_process.hpp"
#include "support/patch_staff.hpp"
#include "support/resident_memory.hpp"
#include "support/trivial_broadcaster.hpp"
#include "support/wrk.hpp"

using namespace kelpo::bench;
namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::int64_t number_after(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + key.size());
}

struct Session {
  // The session's coroutine and everything else that touches its socket (the close) run on its
  // strand: the sessions' context has two threads, and a close racing a read, or the socket's
  // creation, on the other thread broke the benchmark now and then.
  std::optional<asio::strand<asio::io_context::executor_type>> strand;
  std::unique_ptr<beast::websocket::stream<beast::tcp_stream>> ws;
  std::int64_t welcome_seq = -1;
  std::vector<std::pair<std::int64_t, Clock::time_point>> received;  // (seq, when)
  bool lagged = false;
  Clock::time_point resync_at;  // when the resync frame came, when one came
  std::string resync_reason;
};

struct Sessions {
  asio::io_context io;
  std::vector<Session> all;
  std::vector<std::thread> threads;
  std::vector<std::string> first_frames;  // the event frames the first session got, in order
  std::atomic<int> ready = 0;
  std::atomic<int> failed = 0;
  std::atomic<int> ended = 0;
};

asio::awaitable<void> run_session(Sessions& sessions, Session& s, asio::ip::tcp::endpoint at,
                                  std::string hello) {
  s.ws = std::make_unique<beast::websocket::stream<beast::tcp_stream>>(
      co_await asio::this_coro::executor);
  auto [connect_ec] = co_await s.ws->next_layer().async_connect(at, kTuple);
  auto [handshake_ec] = connect_ec
                            ? std::tuple{connect_ec}
                            : co_await s.ws->async_handshake("127.0.0.1", "/api/v1/ws", kTuple);
  if (connect_ec || handshake_ec) {
    ++sessions.failed;
    co_return;
  }
  auto [write_ec, written] = co_await s.ws->async_write(asio::buffer(hello), kTuple);
  beast::flat_buffer welcome;
  auto [read_ec, read_n] = co_await s.ws->async_read(welcome, kTuple);
  if (write_ec || read_ec) {
    ++sessions.failed;
    co_return;
  }
  s.welcome_seq = number_after(beast::buffers_to_string(welcome.data()), "\"seq\":");
  ++sessions.ready;
  for (;;) {
    beast::flat_buffer frame;
    auto [ec, n] = co_await s.ws->async_read(frame, kTuple);
    const auto when = Clock::now();
    if (ec) break;
    const std::string text = beast::buffers_to_string(frame.data());
    if (text.find(R"("type":"resync")") != std::string::npos && !s.lagged) {
      s.lagged = true;
      s.resync_at = when;
      const auto reason = text.find(R"("reason":")");
      if (reason != std::string::npos) {
        const auto from = reason + 10;
        s.resync_reason = text.substr(from, text.find('"', from) - from);
      }
    }
    if (text.find(R"("type":"event")") != std::string::npos) {
      s.received.emplace_back(number_after(text, "\"seq\":"), when);
      if (&s == &sessions.all.front()) sessions.first_frames.push_back(text);
    }
  }
  ++sessions.ended;
}

// Opens `count` sessions on two client threads and waits, at most 30 s, until each is welcomed
// or failed.
void open_sessions(Sessions& sessions, int count, std::uint16_t port, const std::string& hello) {
  sessions.all.resize(static_cast<std::size_t>(count));
  const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
  for (auto& s : sessions.all) {
    s.strand.emplace(asio::make_strand(sessions.io));
    asio::co_spawn(*s.strand, run_session(sessions, s, at, hello), asio::detached);
  }
  for (int i = 0; i < 2; ++i) sessions.threads.emplace_back([&] { sessions.io.run(); });
  const auto open_deadline = Clock::now() + 30s;
  while (sessions.ready + sessions.failed < count && Clock::now() < open_deadline) {
    std::this_thread::sleep_for(10ms);
  }
}

void close_sessions(Sessions& sessions) {
  for (auto& s : sessions.all) {
    asio::post(*s.strand, [&s] {
      if (s.ws) beast::get_lowest_layer(*s.ws).close();
    });
  }
  for (auto& t : sessions.threads) t.join();
}

struct Receipts {
  std::vector<double> latencies;  // every delivery's, ms
  // Per event, the first and the last session to hold it: the first shows the path from the
  // commit to one socket, the spread between them the cost of the fan-out.
  std::vector<double> first;
  std::vector<double> last;
  int lagged = 0;
  long missing = 0;
};

// The k-th frame (from 0) is the event welcome_seq + k + 1, sent at sent[k].
Receipts receipts(const Sessions& sessions, const std::vector<Clock::time_point>& sent) {
  const auto events = static_cast<std::int64_t>(sent.size());
  Receipts r;
  r.first.assign(sent.size(), 1e12);
  r.last.assign(sent.size(), 0);
  for (const auto& s : sessions.all) {
    if (s.lagged) ++r.lagged;
    long got = 0;
    for (const auto& [seq, when] : s.received) {
      const std::int64_t k = seq - s.welcome_seq - 1;
      if (k < 0 || k >= events) continue;
      ++got;
      const auto at = static_cast<std::size_t>(k);
      const double ms = std::chrono::duration<double, std::milli>(when - sent[at]).count();
      r.latencies.push_back(ms);
      r.first[at] = std::min(r.first[at], ms);
      r.last[at] = std::max(r.last[at], ms);
    }
    r.missing += events - got;
  }
  return r;
}

// The frames of the paced events again (the k-th, from 0, is the event welcome_seq + k + 1), each
// handed at the same pace to a trivial broadcaster with as many sessions.
Receipts ceiling(const std::vector<std::string>& frames, std::int64_t welcome_seq, int events,
                 int session_count, int pace_ms) {
  TrivialBroadcaster broadcaster(static_cast<int>(kelpo::hub::HubConfig{}.io_threads),
                                 R"({"type":"welcome","seq":)" + std::to_string(welcome_seq) + "}");
  Sessions sessions;
  open_sessions(sessions, session_count, broadcaster.port(), R"({"type":"hello"})");
  std::this_thread::sleep_for(500ms);
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(events));
  auto next = Clock::now();
  for (const std::string& frame : frames) {
    const std::int64_t k = number_after(frame, "\"seq\":") - welcome_seq - 1;
    if (k < 0 || k >= events) continue;  // a frame of the write burst
    std::this_thread::sleep_until(next);
    sent[static_cast<std::size_t>(k)] = Clock::now();
    broadcaster.broadcast(frame);
    next += std::chrono::milliseconds(pace_ms);
  }
  std::this_thread::sleep_for(500ms);
  close_sessions(sessions);
  return receipts(sessions, sent);
}

// The event frames `s` received in [from, to), a second.
double frames_per_second(const Session& s, Clock::time_point from, Clock::time_point to) {
  const auto frames = std::count_if(s.received.begin(), s.received.end(), [&](const auto& r) {
    return r.second >= from && r.second < to;
  });
  return static_cast<double>(frames) / std::chrono::duration<double>(to - from).count();
}

// The burst's ceiling: a frame of the burst handed to a trivial broadcaster with as many sessions
// at the burst's writes a second, for as long; the frames a second a session took from it. When
// the sessions here take no more than from the hub, what bounds them is this machine and these
// reading threads, not the hub's fan-out.
void print_burst_ceiling(const std::string& frame, std::int64_t welcome_seq, int session_count,
                         double writes_per_second, int seconds) {
  if (frame.empty() || writes_per_second <= 0) return;
  TrivialBroadcaster broadcaster(static_cast<int>(kelpo::hub::HubConfig{}.io_threads),
                                 R"({"type":"welcome","seq":)" + std::to_string(welcome_seq) + "}");
  Sessions sessions;
  open_sessions(sessions, session_count, broadcaster.port(), R"({"type":"hello"})");
  std::this_thread::sleep_for(500ms);
  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / writes_per_second));
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  for (auto next = start; next < end; next += interval) {
    std::this_thread::sleep_until(next);
    broadcaster.broadcast(frame);
  }
  close_sessions(sessions);
  std::vector<double> taken;
  for (const auto& s : sessions.all) taken.push_back(frames_per_second(s, start, end));
  const double median = percentile(taken, 50);
  std::printf(
      "realtime burst ceiling (trivial Beast broadcaster, %.0f frames/s for %d s): a session took"
      " a median %.0f frames/s (%.0f frames/s to %d sessions)\n",
      writes_per_second, seconds, median, median * session_count, session_count);
}

double ratio(double hub, double ceiling) { return ceiling > 0 ? hub / ceiling : 0; }

// When the sessions were told to resync, in seconds from the write burst's start (negative:
// during the paced writes), and why.
void print_resyncs(const Sessions& sessions, Clock::time_point burst_start, int burst_seconds,
                   double burst_writes_per_second) {
  std::vector<double> at;
  std::map<std::string, int> reasons;
  for (const auto& s : sessions.all) {
    if (!s.lagged) continue;
    at.push_back(std::chrono::duration<double>(s.resync_at - burst_start).count());
    ++reasons[s.resync_reason.empty() ? "no reason given" : s.resync_reason];
  }
  if (at.empty()) {
    std::printf("realtime resyncs: no session was told to resync\n");
    return;
  }
  std::sort(at.begin(), at.end());
  const auto during =
      std::count_if(at.begin(), at.end(), [&](double t) { return t >= 0 && t <= burst_seconds; });
  std::printf(
      "realtime resyncs: %zu sessions told to resync, %ld of them during the %d s burst; first at "
      "%+.2f s, median %+.2f s, last %+.2f s from the burst's start; reasons:",
      at.size(), static_cast<long>(during), burst_seconds, at.front(), percentile(at, 50),
      at.back());
  for (const auto& [reason, count] : reasons) std::printf(" %s %d", reason.c_str(), count);
  std::printf("\n");
  // Why they lagged: the frames a session took a second from the burst's start until it was told,
  // against the burst's writes a second. A session falls behind once the hub's fan-out (this rate
  // times the sessions, every frame its own WebSocket message and write) is below the writes.
  std::vector<double> taken;
  for (const auto& s : sessions.all) {
    if (!s.lagged || s.resync_at <= burst_start) continue;
    taken.push_back(frames_per_second(s, burst_start, s.resync_at));
  }
  if (taken.empty()) return;
  const double median = percentile(taken, 50);
  std::printf(
      "realtime before its resync a session took a median %.0f frames/s of the burst's %.0f "
      "writes/s"
      " (the hub sent %.0f frames/s to %zu sessions)\n",
      median, burst_writes_per_second, median * static_cast<double>(sessions.all.size()),
      sessions.all.size());
}

// Samples the hub's resident set every 100 ms while alive; the largest value is the "during".
class RssPeak {
 public:
  explicit RssPeak(const HubProcess& hub)
      : thread_([this, &hub] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), hub.rss_kib());
            std::this_thread::sleep_for(100ms);
          }
        }) {}
  long stop() {
    stop_ = true;
    thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<long> peak_ = 0;
  std::thread thread_;
};

// The growth a leak shows: bursts of sessions with writes, the hub's resident set after each. One
// burst can leave a heap arena a page-run larger and the next give it back, so a leak is judged by
// the growth over the last bursts together (after the first three have warmed the heap), which a
// leak keeps adding to and noise does not.
constexpr long kGrowthBoundKib = 512;  // a burst, on average over the judged ones
constexpr int kWarmBursts = 3;
constexpr int kJudgedBursts = 7;

void print_burst_growth(HubProcess& hub, const SeededStaff& staff,
                        const std::filesystem::path& script, int session_count, int bursts) {
  const std::string hello = R"({"type":"hello","token":")" + hub.token() + "\"}";
  std::vector<long> after;
  for (int b = 0; b < bursts; ++b) {
    Sessions sessions;
    open_sessions(sessions, session_count, hub.port(), hello);
    run_wrk({.url = hub.base_url() + "/staff/" + staff.member_id,
             .connections = 16,
             .seconds = 1,
             .headers = {"Authorization: Bearer " + hub.token(),
                         "X-Staff-Session: " + staff.session_token},
             .script = script.string()});
    close_sessions(sessions);
    std::this_thread::sleep_for(6s);
    after.push_back(hub.rss_kib());
  }
  std::printf("realtime bursts of %d sessions with writes, RSS KiB after each:", session_count);
  for (long kib : after) std::printf(" %ld", kib);
  std::printf("\n");
  if (static_cast<int>(after.size()) <= kWarmBursts) return;
  std::printf("realtime growth per burst after the third, KiB:");
  for (std::size_t i = kWarmBursts; i < after.size(); ++i) {
    std::printf(" %+ld", after[i] - after[i - 1]);
  }
  const int judged = std::min<int>(kJudgedBursts, static_cast<int>(after.size()) - kWarmBursts);
  const long growth = after.back() - after[after.size() - 1 - static_cast<std::size_t>(judged)];
  std::printf(" (over the last %d together %+ld, at most %ld a burst on average: %s)\n", judged,
              growth, kGrowthBoundKib, growth <= kGrowthBoundKib * judged ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come, also through a pipe
  const int session_count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int events = argc > 2 ? std::atoi(argv[2]) : 300;
  const int pace_ms = argc > 3 ? std::atoi(argv[3]) : 50;
  const int burst_seconds = argc > 4 ? std::atoi(argv[4]) : 5;
  const int bursts = argc > 5 ? std::atoi(argv[5]) : 10;

  TempFolder dir("realtime");
  SeededStaff staff;
  seed_store(dir.path(), [&](kelpo::store::Store& s) { staff = seed_staff(s); });
  HubProcess hub(dir.path());
  std::this_thread::sleep_for(2s);
  const ResidentMemory idle_split = hub.resident_memory();
  const long idle = idle_split.total_kib;

  Sessions sessions;
  open_sessions(sessions, session_count, hub.port(),
                R"({"type":"hello","token":")" + hub.token() + "\"}");
  std::this_thread::sleep_for(500ms);
  const long with_sessions = hub.rss_kib();

  // Paced commits: the k-th PATCH (from 1) commits the event welcome_seq + k.
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(events));
  RssPeak paced_peak(hub);
  {
    PatchClient client(hub.port(), hub.token(), staff.session_token, staff.member_id);
    auto next = Clock::now();
    for (int k = 0; k < events; ++k) {
      std::this_thread::sleep_until(next);
      sent[static_cast<std::size_t>(k)] = Clock::now();
      if (const int status = client.patch(k); status != 200) {
        throw std::runtime_error("PATCH answered " + std::to_string(status));
      }
      next += std::chrono::milliseconds(pace_ms);
    }
  }
  std::this_thread::sleep_for(500ms);
  const long during_paced = paced_peak.stop();

  // A write burst with the sessions still open.
  RssPeak burst_peak(hub);
  const auto burst_start = Clock::now();
  const auto script = write_patch_script(dir.path(), staff.member_id);
  auto burst = run_wrk({.url = hub.base_url() + "/staff/" + staff.member_id,
                        .connections = 16,
                        .seconds = burst_seconds,
                        .headers = {"Authorization: Bearer " + hub.token(),
                                    "X-Staff-Session: " + staff.session_token},
                        .script = script.string()});
  std::this_thread::sleep_for(500ms);
  const long during_burst = burst_peak.stop();

  // Every session closes; the load is over.
  close_sessions(sessions);
  std::this_thread::sleep_for(10s);
  const ResidentMemory after_split = hub.resident_memory();
  const long after = after_split.total_kib;

  Receipts r = receipts(sessions, sent);
  Receipts best = ceiling(sessions.first_frames, sessions.all.front().welcome_seq, events,
                          session_count, pace_ms);
  const double p50 = percentile(r.latencies, 50);
  const double p99 = percentile(r.latencies, 99);
  const double last_p50 = percentile(r.last, 50);
  std::printf("realtime %d sessions (%d failed to open), %d commits %d ms apart\n", session_count,
              sessions.failed.load(), events, pace_ms);
  std::printf(
      "realtime commit -> receipt  p50 %.2f ms  p99 %.2f ms  (%zu deliveries, %ld "
      "missing, %d sessions told to resync)\n",
      p50, p99, r.latencies.size(), r.missing, r.lagged);
  std::printf(
      "realtime per event: first session p50 %.2f ms, last session p50 %.2f ms  p99 %.2f ms\n",
      percentile(r.first, 50), last_p50, percentile(r.last, 99));
  const double best_p50 = percentile(best.latencies, 50);
  const double best_p99 = percentile(best.latencies, 99);
  const double best_last_p50 = percentile(best.last, 50);
  std::printf(
      "realtime ceiling (trivial Beast broadcaster, the same frames and pace): frame -> receipt "
      "p50 %.2f ms  p99 %.2f ms, last session p50 %.2f ms  (%ld missing)\n",
      best_p50, best_p99, best_last_p50, best.missing);
  std::printf("realtime hub / ceiling: p50 %.2fx  p99 %.2fx  last session p50 %.2fx\n",
              ratio(p50, best_p50), ratio(p99, best_p99), ratio(last_p50, best_last_p50));
  std::printf("realtime burst: PATCH c16 %s\n", describe(burst).c_str());
  print_resyncs(sessions, burst_start, burst_seconds, burst.requests_per_second);
  print_burst_ceiling(sessions.first_frames.empty() ? std::string() : sessions.first_frames.back(),
                      sessions.all.front().welcome_seq, session_count, burst.requests_per_second,
                      burst_seconds);
  if (burst.non_2xx > 0) std::printf("%s\n", burst.raw.c_str());
  std::printf(
      "realtime RSS KiB: idle %ld, %d sessions open %ld, paced writes %ld, burst %ld, "
      "10 s after close %ld\n",
      idle, session_count, with_sessions, during_paced, during_burst, after);
  // What grew: the heap the sessions and the burst left pinned, or program pages they paged in
  // (which the kernel may drop again under pressure).
  std::printf("realtime resident idle %s, 10 s after close %s\n", describe(idle_split).c_str(),
              describe(after_split).c_str());
  print_burst_growth(hub, staff, script, session_count, bursts);
  return 0;
} catch (const std::exception& e) {
  std::printf("realtime benchmark could not run: %s\n", e.what());
  return 0;  // a benchmark never fails a build
}
