#include "hub/net/server_h2.hpp"

// GCC 12 at -O2 reports Asio's own coroutine-frame recycling allocator (aligned new, free) as a
// mismatched pair when it inlines a co_spawn of a coroutine; the pair is Asio's and correct.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <nghttp2/nghttp2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "hub/api/current_device.hpp"
#include "hub/api_error/api_error.hpp"
#include "hub/containment.hpp"
#include "hub/log.hpp"
#include "hub/net/server.hpp"
#include "hub/net/server_h2_frames.hpp"
#include "hub/net/server_linger.hpp"
#include "hub/net/websocket_host.hpp"

namespace kelpo::hub::h2 {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// With no request running, a connection on which nothing moves for this long is dropped: an
// idle client, or one that stopped reading its answers.
constexpr auto kQuietTimeout = 60s;
constexpr std::size_t kHeaderLimit = 64 * 1024;  // as for HTTP/1.1 heads and trailers
// The RFC's recommended floor; every open stream of an admitted request may buffer a body of up
// to its limit.
constexpr std::uint32_t kMaxConcurrentStreams = 100;
constexpr std::size_t kWriteChunk = 64 * 1024;
// What a connection may send on streams whose bodies are not taken (refused, too large, reset)
// before it is closed, as HTTP/1.1 lingers after a refusal.
constexpr std::uint64_t kUntakenBytes = 1024 * 1024;
// The window each stream opens with: all of a connection's streams together fit its bound on held
// body bytes (BodyBounds). A client that sends before it has taken the setting has the
// protocol's 65,535 bytes a stream; what it may send counts all the same.
constexpr std::uint32_t kStreamWindow =
    static_cast<std::uint32_t>(BodyBounds{}.connection / kMaxConcurrentStreams);
// Streams a client may reset, at once and then each second (a token bucket), before its
// connection is ended with ENHANCE_YOUR_CALM: opening streams only to reset them costs the hub
// their work and the client nothing. The HTTP/2 library's own bound, which ends a connection with
// INTERNAL_ERROR instead, is set above it.
constexpr double kResetBurst = 1000;
constexpr double kResetsPerSecond = 33;
// How long a connection ended for flooding may take to send its last queued bytes and GOAWAY.
constexpr auto kFloodGoawayTimeout = 5s;

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// HTTP/2 forbids the HTTP/1.1 connection fields; the length is set from the body.
bool dropped_field(std::string_view lower) {
  return lower == "connection" || lower == "keep-alive" || lower == "proxy-connection" ||
         lower == "transfer-encoding" || lower == "upgrade" || lower == "content-length";
}

struct StreamState {
  Request request;
  std::size_t header_bytes = 0;
  bool has_host = false;
  std::string authority;
  std::optional<std::size_t> declared_length;  // the head's content-length
  bool bears_token = false;                    // the head carries an authorization field
  bool ended = false;                          // the client has sent the whole request
  // The head has passed the hub's admission; until then the body is not taken, and what arrives
  // in the meantime waits in `early` (the reader pauses, so that is at most one read's worth).
  bool admitted = false;
  std::size_t body_limit = 0;
  std::string early;
  bool dispatched = false;  // answered, or handed to a handler: the body is no longer taken
  std::string device;       // the paired device that sent it, once admitted
  std::size_t held = 0;     // body bytes taken while the request is not complete
  std::size_t owed = 0;     // of them, the bytes whose stream window is not given back yet
  // What the stream counts in the listener's HeldBodies, and under whom.
  std::size_t counted = 0;
  Holder counted_as;
  Clock::time_point opened = Clock::now();
  bool head_request = false;
  std::string body;  // the answer's body
  std::size_t sent = 0;
};

// One HTTP/2 connection: the nghttp2 server session and the requests it carries. Everything but
// the handlers' own work runs on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::any_io_executor strand, ConnectionSetup setup)
      : strand_(std::move(strand)),
        setup_(std::move(setup)),
        wake_(strand_),
        settled_(strand_),
        watch_(strand_),
        admission_(strand_),
        last_activity_(Clock::now()) {}
  ~Session() {
    if (session_ != nullptr) nghttp2_session_del(session_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool start() {
    // Window is given back only for body bytes taken (nghttp2_session_consume), so a stream whose
    // body is not taken gets no more than its first window.
    nghttp2_option* option = nullptr;
    if (nghttp2_option_new(&option) != 0) return false;
    nghttp2_option_set_no_auto_window_update(option, 1);
    nghttp2_option_set_stream_reset_rate_limit(option, static_cast<std::uint64_t>(2 * kResetBurst),
                                               static_cast<std::uint64_t>(2 * kResetsPerSecond));
    nghttp2_session_callbacks* cbs = nullptr;
    if (nghttp2_session_callbacks_new(&cbs) != 0) {
      nghttp2_option_del(option);
      return false;
    }
    nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, &Session::on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(cbs, &Session::on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, &Session::on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, &Session::on_data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, &Session::on_stream_close);
    nghttp2_session_callbacks_set_on_frame_send_callback(cbs, &Session::on_frame_send);
    const int made = nghttp2_session_server_new2(&session_, cbs, this, option);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_option_del(option);
    if (made != 0) return false;
    if (!setup_.held_bodies) setup_.held_bodies = std::make_shared<HeldBodies>();
    number_ = setup_.held_bodies->next_connection();
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kStreamWindow}};
    return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 2) == 0;
  }

  // Feeds received bytes to the session; false on an error that ends the connection.
  bool receive(const void* data, std::size_t size) {
    touch();
    data_in_.feed(std::string_view(static_cast<const char*>(data), size));
    const auto used =
        nghttp2_session_mem_recv(session_, static_cast<const std::uint8_t*>(data), size);
    if (used == NGHTTP2_ERR_FLOODED || used == NGHTTP2_ERR_TOO_MANY_CONTINUATIONS) {
      flooded(nghttp2_strerror(static_cast<int>(used)));
      return true;
    }
    if (used >= 0) {
      check_untaken();
      grant_owed();
    }
    notify();
    return used >= 0;
  }

  // The GOAWAY of a connection ended for flooding, to be sent as it is in place of whatever the
  // session still queues (its answers to the flood); empty otherwise.
  const std::string& flood_goaway() const { return flood_goaway_; }

  // Moves what the session has to send into `out`, up to about one write's worth.
  bool collect(std::string& out) {
    while (out.size() < kWriteChunk) {
      const std::uint8_t* data = nullptr;
      const auto n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) return false;
      if (n == 0) break;
      out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    return true;
  }

  // Neither side has anything left to say: the connection can go.
  bool over() const {
    return nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0;
  }

  // The graceful stop: no new streams, the open ones finish.
  void stop() {
    if (goaway_sent_ || finished) return;
    goaway_sent_ = true;
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE,
                          nghttp2_session_get_last_proc_stream_id(session_), NGHTTP2_NO_ERROR,
                          nullptr, 0);
    notify();
  }

  // Ends the connection: wakes every waiting part and cancels the socket's operations.
  void finish() {
    if (finished) return;
    finished = true;
    if (cancel_io) cancel_io();
    wake_.cancel();
    watch_.cancel();
    settled_.cancel();
    admission_.cancel();
  }

  void touch() { last_activity_ = Clock::now(); }

  // The connection was ended for what its client sent (a flood, too much that no body took):
  // nothing more of it is parsed, and what it still sends is dropped within the bounds of its
  // linger, which go on after the connection's last frame is out.
  bool ended_for_input() const { return deaf_; }
  LingerBudget& linger_budget() { return linger_budget_; }

  // The writer sleeps here until there is something to send or the connection ends.
  asio::awaitable<void> wait_for_work() {
    if (notified_ || finished) {
      notified_ = false;
      co_return;
    }
    wake_.expires_at(Clock::time_point::max());
    co_await wake_.async_wait(kTuple);
    notified_ = false;
  }

  // The reader waits here while a stream's head is with the admission, so that no more of its
  // body arrives than came along with the head in one read.
  asio::awaitable<void> wait_until_readable() {
    while (admitting_ > 0 && !deaf_ && !finished) {
      admission_.expires_at(Clock::time_point::max());
      co_await admission_.async_wait(kTuple);
    }
  }

  // Waits until the reader, the writer and the watchdog have ended and no handler is running.
  asio::awaitable<void> wait_settled() {
    while (helpers > 0 || running_ > 0) {
      settled_.expires_at(Clock::time_point::max());
      co_await settled_.async_wait(kTuple);
    }
  }
  void helper_ended() {
    --helpers;
    settled_.cancel();
  }

  // Drops the connection after kQuietTimeout without traffic while no handler runs, and answers
  // a request whose body has not all come kBodyTimeout after its head.
  asio::awaitable<void> watchdog() {
    while (!finished) {
      const auto now = Clock::now();
      const auto due = last_activity_ + kQuietTimeout;
      if ((running_ == 0 && now >= due) || (give_up_at_ && now >= *give_up_at_)) {
        finish();
        break;
      }
      auto wake = give_up_at_ ? std::min(due, *give_up_at_) : due;
      for (auto& [id, state] : streams_) {
        if (state->dispatched || state->ended) continue;
        // As over HTTP/1.1: a client that trickles its body, or that the bounds on held bytes
        // leave without window, is answered 408.
        const auto body_due = state->opened + setup_.body_timeout;
        if (now >= body_due) {
          body_timed_out(id, *state);
        } else {
          wake = std::min(wake, body_due);
        }
      }
      watch_.expires_at(std::max(wake, now + 100ms));
      co_await watch_.async_wait(kTuple);
    }
  }

  bool finished = false;
  int helpers = 0;                  // the reader, the writer and the watchdog while they run
  std::function<void()> cancel_io;  // cancels the socket's pending read and write

 private:
  static Session& of(void* user_data) { return *static_cast<Session*>(user_data); }

  // nghttp2 calls back from C code, which an exception must not unwind through. One that a
  // callback throws fails the session, which ends the connection, and is logged once.
  template <class Callback>
  static auto guarded(Callback&& callback) {
    return contain("HTTP/2 connection", std::forward<Callback>(callback),
                   [] { return decltype(callback())(NGHTTP2_ERR_CALLBACK_FAILURE); });
  }

  StreamState* stream(std::int32_t id) {
    const auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  void notify() {
    notified_ = true;
    wake_.cancel();
  }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    return guarded([&] { return of(user_data).begin_headers(*frame); });
  }
  int begin_headers(const nghttp2_frame& frame) {
    if (frame.hd.type != NGHTTP2_HEADERS || frame.headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto state = std::make_unique<StreamState>();
    state->request.peer = setup_.peer;
    state->request.from_network = setup_.from_network;
    streams_[frame.hd.stream_id] = std::move(state);
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                       std::uint8_t, void* user_data) {
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    return guarded([&] { return of(user_data).header(*frame, n, v); });
  }
  int header(const nghttp2_frame& frame, std::string_view n, std::string_view value) {
    auto* state = stream(frame.hd.stream_id);
    if (state == nullptr) return 0;
    // A trailer counts against the limit with its head, though the routes never read it.
    state->header_bytes += n.size() + value.size();
    if (state->header_bytes > kHeaderLimit) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    if (state->dispatched || frame.headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    std::string v(value);
    auto& req = state->request;
    if (n == ":method") {
      req.method_name = v;
      req.method = method_from_text(v);
    } else if (n == ":path") {
      const auto q = v.find('?');
      req.path = v.substr(0, q);
      if (q != std::string::npos) req.query = v.substr(q + 1);
    } else if (n == ":authority") {
      state->authority = std::move(v);
    } else if (!n.starts_with(':')) {
      if (n == "host") state->has_host = true;
      if (n == "authorization") state->bears_token = true;
      if (n == "content-length") {
        // nghttp2 checks the value against the DATA that follows; only its size matters here.
        std::size_t length = 0;
        const auto* end = v.data() + v.size();
        if (std::from_chars(v.data(), end, length).ptr == end) state->declared_length = length;
      }
      req.headers.add(std::string(n), std::move(v));
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id,
                           const std::uint8_t* data, std::size_t len, void* user_data) {
    return guarded([&] { return of(user_data).data_chunk(stream_id, data, len); });
  }
  int data_chunk(std::int32_t stream_id, const std::uint8_t* data, std::size_t len) {
    auto* state = stream(stream_id);
    if (state == nullptr || state->dispatched) {  // an early answer went out already
      drop_untaken(len);
      return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), len);
    if (state->admitted) {
      take_body(stream_id, *state, bytes);
    } else {
      state->early.append(bytes);
      early_bytes_ += len;
    }
    recount(stream_id, *state);
    return 0;
  }

  void take_body(std::int32_t id, StreamState& state, std::string_view bytes) {
    auto& req = state.request;
    if (req.body.size() + bytes.size() > state.body_limit) {
      // Not read further: the request is answered now, as over HTTP/1.1, and its stream reset
      // once the answer is out; what still comes is dropped.
      req.body_too_large = true;
      std::string().swap(req.body);
      drop_untaken(bytes.size());
      dispatch(id, state);
      return;
    }
    req.body.append(bytes);
    taken_bytes_ += bytes.size();
    hold(state, bytes.size());
    // The connection's window always comes back, so that the other streams go on; the stream's
    // only while the bodies held stay within their bounds.
    nghttp2_session_consume_connection(session_, bytes.size());
    state.owed += bytes.size();
    grant_owed();
  }

  // Whose bytes the stream holds now (see Holder). Until its head is admitted, a stream counts
  // as the device's whose token the connection last proved, if any, and one that bears a token
  // as its connection's alone: its admission, which the reader waits for, settles whose it is,
  // so strangers at its address cannot keep a device's first streams out.
  Holder holder_of(const StreamState& state) const {
    const auto& device = state.admitted || !state.device.empty() ? state.device : proved_device_;
    const bool pending = !state.admitted && device.empty() && state.bears_token;
    return Holder{.connection = number_,
                  .device = device,
                  .address = device.empty() && !pending ? setup_.peer.value_or(std::string()) : ""};
  }
  // What the client may still send on the stream: its window less what it sent that is not
  // taken yet. Window given back counts at once, though the library sends its update later.
  std::size_t open_window(std::int32_t id, const StreamState& state) const {
    const auto window = nghttp2_session_get_stream_effective_local_window_size(session_, id);
    const auto unconsumed = static_cast<std::int64_t>(state.owed + state.early.size());
    return window > unconsumed ? static_cast<std::size_t>(window - unconsumed) : 0;
  }
  // Counts again what the stream holds: while it takes a body, the bytes taken and waiting for
  // admission and its open window.
  void recount(std::int32_t id, StreamState& state) {
    std::size_t holds = 0;
    if (!state.dispatched) {
      holds = state.held + state.early.size() + (state.ended ? 0 : open_window(id, state));
    }
    auto holder = holder_of(state);
    if (holds == state.counted && holder.device == state.counted_as.device &&
        holder.address == state.counted_as.address) {
      return;
    }
    uncount(state);
    setup_.held_bodies->add(holder, holds);
    state.counted = holds;
    state.counted_as = std::move(holder);
  }
  void uncount(StreamState& state) {
    setup_.held_bodies->remove(state.counted_as, state.counted);
    state.counted = 0;
  }

  void hold(StreamState& state, std::size_t bytes) { state.held += bytes; }
  // The request is complete, answered or gone: its body is no longer held for it.
  void let_go(StreamState& state) {
    state.held = 0;
    state.owed = 0;
  }

  // Gives the streams the window they are owed while what is held stays within its bounds. The
  // oldest stream still taking a body always gets its own when it proved a device's token, or on
  // the loopback listener, as HTTP/1.1 holds one body; a stranger's bodies never pass the bounds
  // of its address and of all strangers together, and wait for the body's time to run out.
  void grant_owed() {
    bool oldest = true;
    for (auto& [id, state] : streams_) {
      if (!state->admitted || state->dispatched) continue;
      if (state->owed > 0) {
        const auto holder = holder_of(*state);
        const bool may_pass = oldest && (!holder.device.empty() || holder.address.empty());
        if (may_pass || setup_.held_bodies->fits(holder, state->owed)) {
          nghttp2_session_consume_stream(session_, id, state->owed);
          state->owed = 0;
          recount(id, *state);
        }
      }
      oldest = false;
    }
  }

  // A body that has not all come within its time: answered 408 and no longer taken.
  void body_timed_out(std::int32_t id, StreamState& state) {
    state.dispatched = true;
    let_go(state);
    early_bytes_ -= state.early.size();
    drop_untaken(state.early.size());
    std::string().swap(state.early);
    if (setup_.body_late) setup_.body_late();
    recount(id, state);
    submit(id, state,
           ApiError(408, "request_timeout", "The request's body did not arrive in time")
               .into_response());
    grant_owed();
    notify();
  }

  // Refuses a stream before it is processed: the client may send it again later.
  void refuse_stream(std::int32_t id, StreamState& state, std::string_view why) {
    state.dispatched = true;
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
    if (!told_held_) {
      told_held_ = true;
      logger()->info("HTTP/2 streams refused: {}", why);
    }
  }

  // The client floods the connection with frames that cost it nothing (resets, SETTINGS or PING
  // frames it does not read the answers of, endless header blocks): it is ended with GOAWAY
  // (ENHANCE_YOUR_CALM) and nothing more of it is read.
  void flooded(std::string_view what) {
    if (deaf_) return;
    go_deaf();
    logger()->info("HTTP/2 connection closed for flooding: {}", what);
    std::string frame{'\0', '\0', '\x08', '\x07', '\0', '\0', '\0', '\0', '\0'};
    const auto last = static_cast<std::uint32_t>(nghttp2_session_get_last_proc_stream_id(session_));
    for (const auto word : {last, std::uint32_t{NGHTTP2_ENHANCE_YOUR_CALM}}) {
      for (int shift = 24; shift >= 0; shift -= 8)
        frame += static_cast<char>((word >> shift) & 0xff);
    }
    flood_goaway_ = std::move(frame);
    give_up_at_ = Clock::now() + kFloodGoawayTimeout;
    watch_.cancel();
    notify();
  }

  // Bytes of a body that is not taken: the connection's window is given back, so that other
  // streams go on, but never the stream's.
  void drop_untaken(std::size_t bytes) {
    if (bytes > 0) nghttp2_session_consume_connection(session_, bytes);
  }

  // Ends the connection once it has sent more than kUntakenBytes of DATA that no body took.
  void check_untaken() {
    const auto untaken = data_in_.data_bytes() - taken_bytes_ - early_bytes_;
    if (deaf_ || untaken <= kUntakenBytes) return;
    go_deaf();
    logger()->info("HTTP/2 connection closed: {} bytes sent on streams that were refused", untaken);
    nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM);
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    return guarded([&] { return of(user_data).frame_received(*frame); });
  }
  int frame_received(const nghttp2_frame& frame) {
    if (frame.hd.type == NGHTTP2_RST_STREAM && !reset_allowed()) {
      logger()->info("HTTP/2 connection closed: more than {} streams reset at once", kResetBurst);
      go_deaf();
      nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM);
      return 0;
    }
    if (frame.hd.type == NGHTTP2_SETTINGS && (frame.hd.flags & NGHTTP2_FLAG_ACK) != 0) {
      // The client took the streams' first window: the open ones hold less.
      for (auto& [id, open] : streams_) recount(id, *open);
      return 0;
    }
    auto* state = stream(frame.hd.stream_id);
    if (state == nullptr) return 0;
    if (frame.hd.type != NGHTTP2_HEADERS && frame.hd.type != NGHTTP2_DATA) return 0;
    if ((frame.hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) state->ended = true;
    if (state->dispatched) return 0;
    if (frame.hd.type == NGHTTP2_HEADERS && frame.headers.cat == NGHTTP2_HCAT_REQUEST) {
      // Its window is open from here on: it counts as held by its address until a token names
      // its device.
      if (!state->ended &&
          !setup_.held_bodies->fits(holder_of(*state), open_window(frame.hd.stream_id, *state))) {
        refuse_stream(frame.hd.stream_id, *state, "the bodies held reach their bound");
        return 0;
      }
      recount(frame.hd.stream_id, *state);
      admit(frame.hd.stream_id, *state);
    } else if (state->ended && state->admitted) {
      dispatch(frame.hd.stream_id, *state);
    }
    return 0;
  }

  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    return guarded([&] { return of(user_data).frame_sent(*frame); });
  }
  // An answer sent in full while the client is still sending its request: the stream is reset,
  // as HTTP/2 lets a server ask a client to stop sending a body that will not be read.
  int frame_sent(const nghttp2_frame& frame) {
    if (frame.hd.type != NGHTTP2_HEADERS && frame.hd.type != NGHTTP2_DATA) return 0;
    if ((frame.hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) return 0;
    const auto* state = stream(frame.hd.stream_id);
    if (state == nullptr || state->ended) return 0;
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, frame.hd.stream_id, NGHTTP2_NO_ERROR);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t,
                             void* user_data) {
    // A handler still running for it finds no stream and its answer is dropped.
    return guarded([&] {
      of(user_data).stream_closed(stream_id);
      return 0;
    });
  }

  void stream_closed(std::int32_t id) {
    const auto it = streams_.find(id);
    if (it == streams_.end()) return;
    let_go(*it->second);
    uncount(*it->second);
    // What waited for an admission that will never take it.
    early_bytes_ -= it->second->early.size();
    drop_untaken(it->second->early.size());
    streams_.erase(it);
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* data_flags, nghttp2_data_source* source, void*) {
    return guarded([&] { return copy_body(buf, length, data_flags, source); });
  }
  static ssize_t copy_body(std::uint8_t* buf, std::size_t length, std::uint32_t* data_flags,
                           nghttp2_data_source* source) {
    auto& state = *static_cast<StreamState*>(source->ptr);
    const auto n = std::min(length, state.body.size() - state.sent);
    std::memcpy(buf, state.body.data() + state.sent, n);
    state.sent += n;
    if (state.sent == state.body.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  // Hands a stream's head to the admission on the handler pool; the reader waits meanwhile.
  void admit(std::int32_t id, StreamState& state) {
    auto& req = state.request;
    if (!state.has_host && !state.authority.empty()) req.headers.add("host", state.authority);
    state.head_request = req.method == Method::head;
    if (setup_.websocket && setup_.websocket->handles(req)) {
      state.dispatched = true;
      answered(id, setup_.websocket->refusal_h2(req), false);
      return;
    }
    ++admitting_;
    ++running_;
    asio::post(setup_.handlers, [self = shared_from_this(), id, req = std::move(req)]() mutable {
      Admission admission = self->setup_.admit(req);
      asio::post(self->strand_,
                 [self, id, req = std::move(req), admission = std::move(admission)]() mutable {
                   self->admitted(id, std::move(req), std::move(admission));
                 });
    });
  }

  // A refused head is answered at once and its body is never taken; an admitted one takes what
  // came meanwhile and, once the client has sent it all, goes to its handler.
  void admitted(std::int32_t id, Request req, Admission admission) {
    --admitting_;
    --running_;
    settled_.cancel();
    admission_.cancel();
    auto* state = stream(id);
    if (state == nullptr || finished) return;
    if (req.device) {
      setup_.connection->device_seen(req.device->id);
      proved_device_ = req.device->id;
    }
    const std::string early = std::move(state->early);
    early_bytes_ -= early.size();
    if (state->dispatched) {  // its body's time ran out meanwhile
      drop_untaken(early.size());
      return;
    }
    state->request = std::move(req);
    if (!admission.answer && !state->ended) {
      // What it holds moves to its device, or to its address when no token named one.
      uncount(*state);
      const auto device = state->request.device ? state->request.device->id : std::string();
      const Holder next{.connection = number_,
                        .device = device,
                        .address = device.empty() ? setup_.peer.value_or(std::string()) : ""};
      if (!setup_.held_bodies->fits(next, early.size() + open_window(id, *state))) {
        drop_untaken(early.size());
        refuse_stream(id, *state, "the bodies held reach their bound");
        notify();
        return;
      }
    }
    if (admission.answer) {
      state->dispatched = true;
      drop_untaken(early.size());
      submit(id, *state, std::move(*admission.answer));
    } else {
      state->admitted = true;
      state->body_limit = admission.body_limit;
      if (state->request.device) state->device = state->request.device->id;
      recount(id, *state);
      if (state->declared_length && *state->declared_length > state->body_limit) {
        // A declared length above the limit is answered without reading the body.
        state->request.body_too_large = true;
        drop_untaken(early.size());
        dispatch(id, *state);
      } else {
        take_body(id, *state, early);
        if (!state->dispatched && state->ended) dispatch(id, *state);
      }
    }
    recount(id, *state);
    check_untaken();
    notify();
  }

  // Hands a complete request (or one whose body is too large) to the handler pool.
  void dispatch(std::int32_t id, StreamState& state) {
    state.dispatched = true;
    let_go(state);
    recount(id, state);
    grant_owed();
    auto& req = state.request;
    ++running_;
    asio::post(setup_.handlers, [self = shared_from_this(), id, req = std::move(req)]() mutable {
      Response res = self->setup_.answer(req);
      asio::post(self->strand_, [self, id, res = std::move(res)]() mutable {
        self->answered(id, std::move(res), true);
      });
    });
  }

  void answered(std::int32_t id, Response res, bool from_handler) {
    if (from_handler) {
      --running_;
      settled_.cancel();
    }
    auto* state = stream(id);
    if (state == nullptr || finished) return;
    submit(id, *state, std::move(res));
    notify();
  }

  void submit(std::int32_t id, StreamState& state, Response res) {
    const std::string status = std::to_string(res.status);
    const bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
    const std::string length = std::to_string(res.body.size());
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, value] : res.headers.fields()) {
      auto lower = lowercase(name);
      if (!dropped_field(lower)) fields.emplace_back(std::move(lower), value);
    }
    std::vector<nghttp2_nv> nva;
    auto add = [&nva](const std::string& name, const std::string& value) {
      nva.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                     reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                     value.size(), NGHTTP2_NV_FLAG_NONE});
    };
    static const std::string status_name = ":status";
    static const std::string length_name = "content-length";
    add(status_name, status);
    for (const auto& [name, value] : fields) add(name, value);
    // A HEAD answer announces the length of the GET answer but carries no body.
    if (!bodiless) add(length_name, length);
    if (!bodiless && !state.head_request) state.body = std::move(res.body);

    int rv = 0;
    if (state.body.empty()) {
      rv = nghttp2_submit_response(session_, id, nva.data(), nva.size(), nullptr);
    } else {
      nghttp2_data_provider provider{};
      provider.source.ptr = &state;
      provider.read_callback = &Session::read_body;
      rv = nghttp2_submit_response(session_, id, nva.data(), nva.size(), &provider);
    }
    if (rv != 0) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
  }

  asio::any_io_executor strand_;
  ConnectionSetup setup_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<StreamState>> streams_;
  asio::steady_timer wake_;
  asio::steady_timer settled_;
  asio::steady_timer watch_;
  asio::steady_timer admission_;
  Clock::time_point last_activity_;
  bool notified_ = false;
  bool goaway_sent_ = false;
  // DATA bytes of the connection's input: all of them, those taken into bodies, and those that
  // wait with a head under admission.
  DataFrameCounter data_in_;
  std::uint64_t taken_bytes_ = 0;
  std::uint64_t early_bytes_ = 0;
  bool deaf_ = false;  // ended for what it sent: nothing more is parsed
  LingerBudget linger_budget_;
  void go_deaf() {
    deaf_ = true;
    linger_budget_ = LingerBudget();
    admission_.cancel();  // a reader waiting on an admission goes on to drop the input
  }
  std::string flood_goaway_;
  std::optional<Clock::time_point> give_up_at_;
  std::uint64_t number_ = 0;   // the connection's number in the listener's HeldBodies
  std::string proved_device_;  // the device whose token the connection's streams last proved
  bool told_held_ = false;
  // The token bucket of the client's stream resets.
  double reset_tokens_ = kResetBurst;
  Clock::time_point reset_refilled_ = Clock::now();
  bool reset_allowed() {
    const auto now = Clock::now();
    reset_tokens_ =
        std::min(kResetBurst,
                 reset_tokens_ + kResetsPerSecond *
                                     std::chrono::duration<double>(now - reset_refilled_).count());
    reset_refilled_ = now;
    if (reset_tokens_ < 1) return false;
    reset_tokens_ -= 1;
    return true;
  }
  int running_ = 0;    // admissions and handlers on the handler pool
  int admitting_ = 0;  // streams whose head is with the admission
};

template <class Stream>
asio::awaitable<void> read_loop(std::shared_ptr<Session> session, Stream& stream) {
  std::array<char, 16 * 1024> chunk;
  while (!session->finished) {
    co_await session->wait_until_readable();
    if (session->finished) break;
    if (session->ended_for_input()) {
      // Its GOAWAY may wait for a client that does not read: what it sends meanwhile is dropped,
      // so that it is not left unread when the connection closes.
      co_await drop_input(stream, session->linger_budget(), LingerBudget::Clock::duration::max());
      break;
    }
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(chunk), kTuple);
    if (ec || session->finished || !session->receive(chunk.data(), n)) break;
  }
}

// Sends whatever the session has queued, then sleeps until woken.
template <class Stream>
asio::awaitable<void> write_loop(std::shared_ptr<Session> session, Stream& stream) {
  while (!session->finished) {
    if (!session->flood_goaway().empty()) {
      // Whatever else is queued answers the flood: only the GOAWAY goes.
      co_await asio::async_write(stream, asio::buffer(session->flood_goaway()), kTuple);
      break;
    }
    std::string out;
    if (!session->collect(out)) break;
    if (!out.empty()) {
      auto [ec, n] = co_await asio::async_write(stream, asio::buffer(out), kTuple);
      if (ec) break;
      session->touch();
      continue;
    }
    if (session->over()) break;
    co_await session->wait_for_work();
  }
}

asio::awaitable<void> watch_loop(std::shared_ptr<Session> session) { co_await session->watchdog(); }

}  // namespace

Opening classify(std::string_view first_bytes) {
  const auto n = std::min(first_bytes.size(), kPreface.size());
  if (first_bytes.substr(0, n) != kPreface.substr(0, n)) return Opening::http1;
  return n == kPreface.size() ? Opening::http2 : Opening::undecided;
}

template <class Stream>
asio::awaitable<void> serve(Stream& stream, beast::flat_buffer& received, ConnectionSetup setup) {
  const auto strand = co_await asio::this_coro::executor;
  auto& lowest = beast::get_lowest_layer(stream);
  lowest.expires_never();  // the session keeps its own time

  auto* connection = setup.connection;
  const auto* stopping = setup.stopping;
  auto session = std::make_shared<Session>(strand, std::move(setup));
  if (!session->start()) co_return;
  session->cancel_io = [&lowest] { lowest.cancel(); };
  connection->on_stop = [weak = std::weak_ptr<Session>(session)] {
    if (auto s = weak.lock()) s->stop();
  };
  if (stopping->load()) session->stop();

  const std::string opening = beast::buffers_to_string(received.data());
  received.consume(received.size());
  if (session->receive(opening.data(), opening.size())) {
    // The first of the reader, the writer and the watchdog to end, by an exception too, ends the
    // connection; they all use the stream, so this waits for every one of them.
    const auto ended = [session](const std::exception_ptr& error) {
      LogFailure{"HTTP/2 connection"}(error);
      session->finish();
      session->helper_ended();
    };
    session->helpers = 3;
    asio::co_spawn(strand, read_loop(session, stream), ended);
    asio::co_spawn(strand, write_loop(session, stream), ended);
    asio::co_spawn(strand, watch_loop(session), ended);
  } else {
    session->finish();
  }
  co_await session->wait_settled();
  connection->on_stop = nullptr;
  session->cancel_io = nullptr;
  // Its last frames (a GOAWAY, say) must reach a client that may still be sending; a graceful
  // stop cuts the linger short, as it ends an idle connection.
  if (stopping->load()) co_return;
  co_await linger(stream, session->ended_for_input() ? session->linger_budget() : LingerBudget());
}

template asio::awaitable<void> serve(beast::tcp_stream&, beast::flat_buffer&, ConnectionSetup);
template asio::awaitable<void> serve(beast::ssl_stream<beast::tcp_stream>&, beast::flat_buffer&,
                                     ConnectionSetup);

}  // namespace kelpo::hub::h2
