#include "hub/net/server_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "hub/api/current_device.hpp"
#include "hub/api/json_body.hpp"
#include "hub/api_error/api_error.hpp"
#include "hub/containment.hpp"
#include "hub/log.hpp"
#include "hub/net/server_deadline.hpp"
#include "hub/net/server_h2.hpp"
#include "hub/net/server_linger.hpp"
#include "hub/net/server_listener.hpp"
#include "hub/net/server_parser.hpp"
#include "hub/net/websocket_host.hpp"

namespace kelpo::hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

using namespace std::chrono_literals;

constexpr auto kIdleTimeout = 60s;      // waiting for (the head of) the next request
constexpr auto kTransferTimeout = 60s;  // reading a body, writing an answer
// The head of a request, and its trailer with it, may hold this much. A connection's read buffer
// holds no more either: Beast looks for the end of a trailer or of a chunk's size line without a
// limit of its own.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The answer when a request fails outside its handler, or a dispatch throws instead of
// answering (the router contains its handlers; this is the last guard so a request whose answer
// can still be written never goes unanswered).
Response internal_error_response() { return error::internal_error(); }

// Whether an answer can still follow a failed read: not when the client closed, nor when the
// transport failed or timed out (those errors are not the parser's).
bool answerable(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool fields_too_large(const boost::system::error_code& ec) {
  return ec == http::error::header_limit || ec == http::error::buffer_overflow;
}

std::optional<Response> refusal(const ApiError& error, const boost::system::error_code& ec) {
  logger()->info("request refused with {}: {}", error.status, ec.message());
  return error.into_response();
}

ApiError header_fields_too_large() {
  return ApiError(431, "headers_too_large", "The request's header fields are too large");
}

// The answer to a request head the parser refused, or nothing when none can be written.
std::optional<Response> head_refusal(const boost::system::error_code& ec) {
  if (!answerable(ec)) return std::nullopt;
  return refusal(fields_too_large(ec)
                     ? header_fields_too_large()
                     : ApiError(400, "bad_request", "The request is not valid HTTP/1.1"),
                 ec);
}

// The answer to a body that failed to read after a sound head, or nothing when none can be
// written. A trailer shares the head's limit on header fields, so it is refused as the head is.
std::optional<Response> body_refusal(const boost::system::error_code& ec) {
  if (!answerable(ec)) return std::nullopt;
  return refusal(
      fields_too_large(ec) ? header_fields_too_large() : body_buffer_error(400, ec.message()), ec);
}

// The head of a request; its body follows once the head is admitted.
Request to_request(const http::request<http::string_body>& in,
                   const std::optional<std::string>& peer, bool from_network) {
  Request req;
  req.method_name = std::string(in.method_string());
  req.method = method_from_text(req.method_name);
  const std::string_view target = in.target();
  const auto q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  for (const auto& field : in) {
    req.headers.add(std::string(field.name_string()), std::string(field.value()));
  }
  req.peer = peer;
  req.from_network = from_network;
  return req;
}

// One of the I/O threads' places for running a handler, held while it runs; not taken when
// every place is in use.
class InlinePlace {
 public:
  explicit InlinePlace(std::atomic<std::size_t>& room) : room_(room) {
    auto free = room_.load(std::memory_order_relaxed);
    while (free > 0 && !room_.compare_exchange_weak(free, free - 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
    }
    taken_ = free > 0;
  }
  ~InlinePlace() {
    if (taken_) room_.fetch_add(1, std::memory_order_release);
  }
  InlinePlace(const InlinePlace&) = delete;
  InlinePlace& operator=(const InlinePlace&) = delete;

  bool taken() const { return taken_; }

 private:
  std::atomic<std::size_t>& room_;
  bool taken_ = false;
};

Response run_dispatch(const Dispatch& dispatch, Request& req) {
  return contain(
      "handler", [&] { return dispatch.answer(req); }, [] { return internal_error_response(); });
}

Admission run_admission(const Dispatch& dispatch, Request& req) {
  return contain(
      "handler", [&] { return dispatch.admit(req); },
      [] { return Admission{.answer = internal_error_response(), .body_limit = 0}; });
}

// The answer to a complete request. One whose connection's device was revoked while its body
// came (its head admitted before) has its head judged again first, so a revoked device's
// request never reaches its handler.
Response run_complete(const Dispatch& dispatch, const Connection& conn, Request& req) {
  if (req.device && conn.closing) {
    if (auto again = run_admission(dispatch, req); again.answer) return std::move(*again.answer);
  }
  return run_dispatch(dispatch, req);
}

// The result of `work` when an I/O thread's place for running a handler is free, run on this
// thread; nothing when every place is taken. A plain function, so the place is held by an
// ordinary scope rather than across a coroutine's suspension.
template <class Work>
std::optional<std::invoke_result_t<Work&>> run_here(ServerRuntime::Impl& runtime, Work& work) {
  const InlinePlace place(runtime.inline_room);
  if (!place.taken()) return std::nullopt;
  return work();
}

http::response<http::string_body> to_beast(Response res, unsigned version, bool head_request) {
  http::response<http::string_body> out{static_cast<http::status>(res.status), version};
  for (auto& [name, value] : res.headers.fields()) out.insert(name, value);
  const bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
  if (!bodiless) out.body() = std::move(res.body);
  out.prepare_payload();
  // A HEAD answer announces the length of the GET answer but carries no body.
  if (head_request) out.body().clear();
  return out;
}

// One HTTP/1.1 connection being served: its stream, the bytes read ahead of the request being
// answered, and what each of its requests carries.
template <class Stream>
struct Http1Session {
  std::shared_ptr<ListenerState> self;
  Stream& stream;
  beast::flat_buffer& buffer;
  std::shared_ptr<Connection> conn;
  std::optional<std::string> peer;
  bool from_network = false;
  std::uint64_t bodies_number = 0;  // the connection's number in the listener's held bodies
  // The limit on what the session waits for; Beast's own timeouts are used only where the
  // connection is handed on (a refusal, a linger, the realtime session).
  Deadline deadline{beast::get_lowest_layer(stream)};

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream); }
};

// Ends a connection that leaves input unread, the one way (`linger`), so that the answer is
// not lost to a reset; a graceful stop cuts it short as it does an idle connection.
template <class Stream>
asio::awaitable<void> end_unread(Http1Session<Stream>& s) {
  s.buffer.consume(s.buffer.size());
  s.conn->idle = true;
  s.deadline.never();
  if (s.self->stopping) co_return;
  co_await linger(s.stream);
}

// What a phase leaves to the session: the request's next phase or the connection's end, or,
// when the phase must wait on the connection or the handler pool, the rest of it, whose outcome
// is the phase's. Most requests pass most phases without waiting, so a phase is a plain
// function and a coroutine frame is made only for what waits.
enum class Outcome { next, end };

struct Step {
  Outcome outcome = Outcome::next;
  asio::awaitable<Outcome> rest;  // valid: the phase goes on there

  static Step next() { return {}; }
  static Step end() {
    Step step;
    step.outcome = Outcome::end;
    return step;
  }
  static Step after(asio::awaitable<Outcome> rest) {
    Step step;
    step.rest = std::move(rest);
    return step;
  }
};

// Writes the answer to a request whose input is not read (a refused head or body) and ends the
// connection with `end_unread`.
template <class Stream>
asio::awaitable<Outcome> refuse(Http1Session<Stream>& s, Response answer) {
  auto out = to_beast(std::move(answer), 11, false);
  out.keep_alive(false);
  s.deadline.never();
  s.lowest().expires_after(kTransferTimeout);
  auto [write_ec, write_n] = co_await http::async_write(s.stream, out, kTuple);
  if (!write_ec) co_await end_unread(s);
  co_return Outcome::end;
}

// `work` on the handler pool, then `then` on its result.
template <class Work, class Then>
asio::awaitable<Outcome> run_on_pool(ServerRuntime::Impl& runtime, Work work, Then then) {
  using Result = std::invoke_result_t<Work&>;
  auto result = co_await asio::co_spawn(
      runtime.handlers, [&]() -> asio::awaitable<Result> { co_return work(); },
      asio::use_awaitable);
  // Named rather than passed on in a co_await: GCC 12 destroys such a temporary twice.
  Step step = then(std::move(result));
  if (step.rest.valid()) step.outcome = co_await std::move(step.rest);
  co_return step.outcome;
}

// Runs work that may block (the store, printers), then `then` on its result. Handing it to
// another thread and its result back costs two thread wake-ups, more than most handlers take;
// while an I/O thread can be spared it runs at once, and so does `then`. Past the spare I/O
// threads it waits its turn on the handler pool.
template <class Work, class Then>
Step run_blocking(ServerRuntime::Impl& runtime, Work work, Then then) {
  if (auto here = run_here(runtime, work)) return then(std::move(*here));
  return Step::after(run_on_pool(runtime, std::move(work), std::move(then)));
}

// What an admitted body may bring, counted in the listener's held bodies until it is complete
// (or the request ends): its declared length, or its limit when it comes in chunks.
class HeldBody {
 public:
  HeldBody() = default;
  ~HeldBody() { release(); }
  HeldBody(const HeldBody&) = delete;
  HeldBody& operator=(const HeldBody&) = delete;

  void take(h2::HeldBodies& bodies, h2::Holder holder, std::size_t bytes) {
    release();
    bodies.add(holder, bytes);
    bodies_ = &bodies;
    holder_ = std::move(holder);
    bytes_ = bytes;
  }
  void release() {
    if (bodies_ != nullptr) bodies_->remove(holder_, bytes_);
    bodies_ = nullptr;
  }

 private:
  h2::HeldBodies* bodies_ = nullptr;
  h2::Holder holder_;
  std::size_t bytes_ = 0;
};

// One request and its answer, as the phases leave them.
struct Exchange {
  RequestParser parser{kHeaderLimit};
  Request req;
  // The answer once one is settled: the upgrade's refusal, the admission's or the dispatch's.
  std::optional<Response> answer;
  unsigned version = 11;
  bool head_request = false;
  bool body_announced = false;
  std::size_t body_limit = 0;
  bool too_large = false;
  HeldBody held;
};

template <class Stream>
using Phase = Step (*)(Http1Session<Stream>&, Exchange&);

// What the head of a request says, once it is read.
template <class Stream>
asio::awaitable<Outcome> await_head(Http1Session<Stream>& s, Exchange& ex) {
  auto [head_ec, head_n] = co_await http::async_read_header(s.stream, s.buffer, ex.parser, kTuple);
  if (head_ec) {
    if (auto refused = head_refusal(head_ec)) {
      s.conn->idle = false;
      co_return co_await refuse(s, std::move(*refused));
    }
    co_return Outcome::end;
  }
  s.conn->idle = false;
  s.deadline.never();  // the head's limit is not the admission's
  ex.parser.head_took(head_n);
  const auto& head = ex.parser.get();
  ex.version = head.version();
  ex.head_request = head.method() == http::verb::head;
  ex.body_announced = !ex.parser.is_done();
  co_return Outcome::next;
}

// Waits for the next request's head, as an idle connection that a graceful stop may end.
template <class Stream>
Step read_head(Http1Session<Stream>& s, Exchange& ex) {
  s.conn->idle = true;
  if (s.self->stopping || s.conn->closing) return Step::end();
  // The declared length is judged by the body's phase, after the head, so an over-long body
  // still gets an answer; the limit applies while the body is read.
  ex.parser.body_limit(boost::none);
  s.deadline.after(kIdleTimeout);
  return Step::after(await_head(s, ex));
}

// The realtime session on a connection whose opening handshake it accepted, to its end.
template <class Stream>
asio::awaitable<Outcome> run_websocket(Http1Session<Stream>& s, Exchange& ex) {
  s.deadline.never();
  s.conn->websocket = true;
  s.conn->idle = true;  // a graceful stop may end the session like an idle connection
  // Named rather than built in the co_await: GCC 12 destroys such a temporary twice.
  WebSocketHost::DeviceSeen seen = [conn = s.conn](const std::string& device) {
    conn->device_seen(device);
  };
  co_await s.self->websocket->run(s.stream, s.buffer, ex.parser.release(), s.from_network,
                                  std::move(seen));
  co_return Outcome::end;
}

// The realtime WebSocket takes the connection over; a request to its path that is no acceptable
// opening handshake gets the host's plain-text answer.
template <class Stream>
Step take_upgrade(Http1Session<Stream>& s, Exchange& ex) {
  const bool take_over = contain(
      "request",
      [&] {
        ex.req = to_request(ex.parser.get(), s.peer, s.from_network);
        if (!s.self->websocket || !s.self->websocket->handles(ex.req)) return false;
        auto refused = s.self->websocket->refusal(ex.req);
        if (!refused) return true;
        ex.answer = std::move(*refused);
        return false;
      },
      [&] {
        ex.answer = internal_error_response();
        return false;
      });
  if (!take_over) return Step::next();
  if (ex.body_announced) {
    // Body bytes would reach the session as frames.
    return Step::after(
        refuse(s, ApiError(400, "bad_request", "The request is not valid HTTP/1.1")));
  }
  return Step::after(run_websocket(s, ex));
}

// A request answered on its head reads none of the body it announced: the connection ends
// after the answer.
template <class Stream>
Step refuse_announced_body(Http1Session<Stream>& s, Exchange& ex) {
  if (ex.answer && ex.body_announced) return Step::after(refuse(s, std::move(*ex.answer)));
  return Step::next();
}

// Who is asking, and for what, is settled on the head: a refused request never gets a
// `100 Continue`, and none of its body is read.
template <class Stream>
Step admit_head(Http1Session<Stream>& s, Exchange& ex) {
  if (ex.answer) return refuse_announced_body(s, ex);
  return run_blocking(
      s.self->runtime, [&s, &ex] { return run_admission(s.self->dispatch, ex.req); },
      [&s, &ex](Admission admission) {
        // Only a valid device token keeps the connection's place.
        if (ex.req.device) s.conn->device_seen(ex.req.device->id);
        if (admission.answer) ex.answer = std::move(*admission.answer);
        ex.body_limit = admission.body_limit;
        return refuse_announced_body(s, ex);
      });
}

// The request as the dispatch takes it: its body, or its mark as too large.
template <class Stream>
Step take_body(Http1Session<Stream>& s, Exchange& ex) {
  s.deadline.never();
  ex.held.release();
  if (ex.too_large) {
    ex.req.body_too_large = true;
  } else {
    ex.req.body = std::move(ex.parser.get().body());
  }
  return Step::next();
}

// The announced body of an admitted request, read within its limit.
template <class Stream>
asio::awaitable<Outcome> await_body(Http1Session<Stream>& s, Exchange& ex) {
  ex.parser.body_limit(ex.body_limit);
  if (iequals(ex.parser.get()[http::field::expect], "100-continue")) {
    http::response<http::empty_body> go_on{http::status::continue_, ex.version};
    s.deadline.after(kTransferTimeout);
    auto [cont_ec, cont_n] = co_await http::async_write(s.stream, go_on, kTuple);
    if (cont_ec) co_return Outcome::end;
  }
  s.deadline.after(s.self->limits.body_timeout, true);
  auto [body_ec, body_n] = co_await http::async_read(s.stream, s.buffer, ex.parser, kTuple);
  if (body_ec && s.deadline.expired()) {
    s.self->tell_late_body();
    co_return co_await refuse(
        s, ApiError(408, "request_timeout", "The request's body did not arrive in time"));
  }
  if (body_ec == http::error::body_limit) {
    ex.too_large = true;
  } else if (body_ec) {
    if (auto refused = body_refusal(body_ec)) co_return co_await refuse(s, std::move(*refused));
    co_return Outcome::end;
  }
  co_return take_body(s, ex).outcome;
}

// Counts what an admitted body may bring in the listener's held bodies, as an HTTP/2 stream's:
// under its device once its token proved one, else under its address on the network listener,
// else (the loopback listener) its connection's alone. A stranger's body that would pass the
// bounds of its address or of all strangers together is not taken: false.
template <class Stream>
bool hold_body(Http1Session<Stream>& s, Exchange& ex) {
  const auto length = ex.parser.content_length();
  const std::size_t bytes = length ? static_cast<std::size_t>(*length) : ex.body_limit;
  std::string device = ex.req.device ? ex.req.device->id : std::string();
  std::string address = device.empty() && s.from_network ? s.peer.value_or("") : "";
  h2::Holder holder{
      .connection = s.bodies_number, .device = std::move(device), .address = std::move(address)};
  auto& bodies = *s.self->held_bodies;
  if (!holder.address.empty() && !bodies.fits(holder, bytes)) return false;
  ex.held.take(bodies, std::move(holder), bytes);
  return true;
}

// The answer to a stranger's body that the bounds on held bytes leave no room for: it may come
// again once others are done, as an HTTP/2 stream refused for the same reason.
Response bodies_held_refusal() {
  Response res =
      ApiError(503, "busy", "The hub holds all the unfinished bodies it takes; try again")
          .into_response();
  res.headers.set("retry-after", "1");
  return res;
}

// Reads an admitted request's body within its limit; one past it is left unread and the
// request goes on marked too large.
template <class Stream>
Step read_body(Http1Session<Stream>& s, Exchange& ex) {
  if (ex.answer) return Step::next();
  if (const auto length = ex.parser.content_length(); length && *length > ex.body_limit) {
    ex.too_large = true;
  } else if (ex.body_announced) {
    if (!hold_body(s, ex)) return Step::after(refuse(s, bodies_held_refusal()));
    return Step::after(await_body(s, ex));
  }
  return take_body(s, ex);
}

template <class Stream>
Step dispatch_request(Http1Session<Stream>& s, Exchange& ex) {
  if (ex.answer) return Step::next();
  return run_blocking(
      s.self->runtime, [&s, &ex] { return run_complete(s.self->dispatch, *s.conn, ex.req); },
      [&ex](Response answer) {
        ex.answer = std::move(answer);
        return Step::next();
      });
}

// The answer written; the connection ends after it unless `out` keeps it alive.
template <class Stream>
asio::awaitable<Outcome> await_answer(Http1Session<Stream>& s, Exchange& ex,
                                      http::response<http::string_body> out) {
  auto [write_ec, write_n] = co_await http::async_write(s.stream, out, kTuple);
  if (write_ec) co_return Outcome::end;
  if (out.keep_alive()) co_return Outcome::next;
  // A body left unread (a 413 from the declared length, or any answer to a request whose body
  // was too large), or requests sent behind this one.
  if (ex.too_large || s.buffer.size() > 0) co_await end_unread(s);
  co_return Outcome::end;
}

// Writes the answer; the connection ends after it unless both sides keep it alive.
template <class Stream>
Step write_answer(Http1Session<Stream>& s, Exchange& ex) {
  // A body left unread leaves the connection unusable for another request.
  const bool keep_alive = ex.parser.get().keep_alive() && !ex.too_large;
  // An answer Beast cannot carry (a header field of 64 KiB, say) becomes a 500.
  auto out = contain(
      "answer", [&] { return to_beast(std::move(*ex.answer), ex.version, ex.head_request); },
      [&] { return to_beast(internal_error_response(), ex.version, ex.head_request); });
  out.keep_alive(keep_alive && !s.self->stopping && !s.conn->closing);
  s.deadline.after(kTransferTimeout);
  return Step::after(await_answer(s, ex, std::move(out)));
}

// Reads requests from one connection and answers them in order, each through its phases, until
// one of them ends the connection.
template <class Stream>
asio::awaitable<void> serve_requests(Http1Session<Stream>& s) {
  s.lowest().expires_never();  // the session's deadline takes over from here
  constexpr std::array<Phase<Stream>, 6> kPhases{&read_head<Stream>,        &take_upgrade<Stream>,
                                                 &admit_head<Stream>,       &read_body<Stream>,
                                                 &dispatch_request<Stream>, &write_answer<Stream>};
  for (;;) {
    Exchange ex;
    for (const Phase<Stream> phase : kPhases) {
      Step step = phase(s, ex);
      if (step.rest.valid()) step.outcome = co_await std::move(step.rest);
      if (step.outcome == Outcome::end) co_return;
    }
  }
}

template <class Stream>
asio::awaitable<void> serve_either(std::shared_ptr<ListenerState> self, Stream& stream,
                                   std::shared_ptr<Connection> conn,
                                   std::optional<std::string> peer, bool from_network) {
  beast::flat_buffer buffer(kHeaderLimit);
  beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
  auto opening = h2::Opening::undecided;
  while ((opening = h2::classify(beast::buffers_to_string(buffer.data()))) ==
         h2::Opening::undecided) {
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), kTuple);
    if (ec) co_return;
    buffer.commit(n);
  }
  if (opening == h2::Opening::http1) {
    // Named and lent rather than passed by value as a temporary: built in the co_await, GCC 12
    // released its members twice (a use after free of `conn` when the connection ended).
    Http1Session<Stream> session{.self = self,
                                 .stream = stream,
                                 .buffer = buffer,
                                 .conn = conn,
                                 .peer = std::move(peer),
                                 .from_network = from_network,
                                 .bodies_number = self->held_bodies->next_connection()};
    co_await serve_requests(session);
    co_return;
  }
  h2::ConnectionSetup setup;
  setup.admit = [self](Request& req) { return run_admission(self->dispatch, req); };
  setup.answer = [self, conn](Request& req) { return run_complete(self->dispatch, *conn, req); };
  setup.handlers = self->runtime.handlers.get_executor();
  setup.websocket = self->websocket;
  setup.peer = std::move(peer);
  setup.from_network = from_network;
  setup.stopping = &self->stopping;
  setup.connection = conn.get();
  setup.held_bodies = self->held_bodies;
  setup.body_timeout = self->limits.body_timeout;
  setup.body_late = [self] { self->tell_late_body(); };
  co_await h2::serve(stream, buffer, std::move(setup));
}

}  // namespace

asio::awaitable<void> serve_connection(std::shared_ptr<ListenerState> self,
                                       beast::tcp_stream& stream, std::shared_ptr<Connection> conn,
                                       std::optional<std::string> peer, bool from_network) {
  return serve_either(std::move(self), stream, std::move(conn), std::move(peer), from_network);
}

asio::awaitable<void> serve_connection(std::shared_ptr<ListenerState> self,
                                       beast::ssl_stream<beast::tcp_stream>& stream,
                                       std::shared_ptr<Connection> conn,
                                       std::optional<std::string> peer, bool from_network) {
  return serve_either(std::move(self), stream, std::move(conn), std::move(peer), from_network);
}

}  // namespace kelpo::hub
