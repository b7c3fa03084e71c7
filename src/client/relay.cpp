#include "client/relay.hpp"

#include <openssl/crypto.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "client/discovery.hpp"
#include "client/peer_close.hpp"
#include "client/relay_linger.hpp"
#include "client/relay_rules.hpp"
#include "core/body_too_large.hpp"
#include "core/digest.hpp"
#include "core/free_pages.hpp"
#include "core/log.hpp"

namespace kelpo::client::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr auto kRediscoveryWindow = std::chrono::seconds(2);
constexpr std::size_t kAnswerPieceBytes = 65536;
// A block this large (a body's, mostly) is a mapping of its own: after a burst of uploads,
// forwarded or refused, the heaps of the relay's threads would otherwise go on holding what
// they held at its peak, hundreds of MB.
constexpr std::size_t kOwnMappingBytes = 1 << 20;
// How long accepting pauses when no descriptor is left for a new connection.
constexpr auto kDescriptorPause = std::chrono::milliseconds(250);

std::shared_ptr<spdlog::logger> relay_log() { return core::log::logger("kelpo_lib::relay"); }

http::response<http::string_body> json_error(unsigned status, std::string_view code,
                                             std::string_view message, bool keep_alive) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "application/json");
  res.set(http::field::access_control_allow_origin, "*");
  res.body() = error_body(code, message);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  return res;
}

// Copies the hub's answer to the interface as it arrives: its head, then its body piece by piece,
// one piece in memory at a time. The body is framed anew for the interface (chunked again when
// the hub chunked it, else by its length). A read that yields no body bytes (a chunk's size
// line, say) hands the serializer no buffer while more is to come, so it writes nothing for it.
asio::awaitable<bool> stream_answer(beast::tcp_stream& out, link::Response& answer,
                                    bool keep_alive) {
  http::response<http::buffer_body> res;
  res.base() = answer.head();
  // Each request takes its own connection to the hub, so whether the hub keeps its connection
  // says nothing about the interface's.
  res.keep_alive(keep_alive);
  http::response_serializer<http::buffer_body> serializer{res};
  auto [head_error, head_bytes] = co_await http::async_write_header(out, serializer, kTuple);
  if (head_error) co_return false;
  std::vector<char> piece(kAnswerPieceBytes);
  while (!serializer.is_done()) {
    if (!answer.body_done()) {
      auto got = co_await answer.read_some(piece.data(), piece.size());
      if (!got) co_return false;
      res.body().data = *got == 0 ? nullptr : piece.data();
      res.body().size = *got;
      res.body().more = !answer.body_done();
    } else {
      res.body().data = nullptr;
      res.body().size = 0;
      res.body().more = false;
    }
    auto [ec, n] = co_await http::async_write(out, serializer, kTuple);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return false;
  }
  co_return res.keep_alive();
}

}  // namespace

std::optional<tcp::endpoint> browse_for(const std::string& hub_id) {
  auto hubs = discover::find_hubs(kRediscoveryWindow);
  if (!hubs) return std::nullopt;
  for (const auto& hub : *hubs) {
    if (hub.id != hub_id) continue;
    if (hub.addresses.empty()) return std::nullopt;
    return tcp::endpoint(hub.addresses.front(), hub.port);
  }
  return std::nullopt;
}

tcp::endpoint RelayShared::current_address() const {
  std::shared_lock lock(lock_);
  return address_;
}

void RelayShared::store_address(tcp::endpoint address) {
  std::unique_lock lock(lock_);
  address_ = address;
}

asio::awaitable<std::optional<tcp::endpoint>> rediscover(std::shared_ptr<RelayShared> shared) {
  if (!shared->rediscovery) co_return std::nullopt;
  // Made in statements of their own: GCC 12 destroys a temporary of a full expression that holds
  // a co_await twice, and this one holds a reference to the shared state.
  std::function<void(const tcp::endpoint&)> store = [shared](const tcp::endpoint& found) {
    shared->store_address(found);
  };
  auto finding = shared->rediscovery->find(std::move(store));
  co_return co_await std::move(finding);
}

namespace {

// The relay's own answer for a request it could not carry: a hub that could not be reached, or
// whose answer stopped or never came, may be back at the next try; a hub whose certificate
// changed, or whose bytes are not an HTTP answer, will answer no better then.
http::response<http::string_body> refusal(const link::LinkError& error, bool keep_alive) {
  if (error.kind == link::LinkError::Kind::certificate_changed) {
    return json_error(502, "hub_certificate_changed", kCertificateChangedMessage, keep_alive);
  }
  if (error.kind == link::LinkError::Kind::protocol && error.unreadable) {
    return json_error(502, "hub_protocol", kUnreadableAnswerMessage, keep_alive);
  }
  return json_error(503, "hub_unreachable", kUnreachableMessage, keep_alive);
}

// Frees a body the relay held at once, not when its request's parser or record goes. A large one
// is a mapping of its own (see `start`), which goes back to the system with it.
void let_go_of(std::string& body) { std::string().swap(body); }

// A request's body while the relay holds it, with its room in the endpoint's body budget. Let go
// of once the hub has answered (the answer may stream long after), else when the exchange ends
// however it ends.
class HeldBody {
 public:
  HeldBody(link::Request& request, std::optional<BodyRoom> room)
      : request_(request), room_(std::move(room)) {}
  HeldBody(const HeldBody&) = delete;
  HeldBody& operator=(const HeldBody&) = delete;
  ~HeldBody() { release(); }

  void release() {
    let_go_of(request_.body());
    room_.reset();
  }

 private:
  link::Request& request_;
  std::optional<BodyRoom> room_;
};

// One forwarded request: the first attempt, and after `unreachable` one more at the address a
// browse finds. A pinned certificate that no longer matches is final at once.
asio::awaitable<std::expected<std::unique_ptr<link::Response>, link::LinkError>> forward(
    std::shared_ptr<RelayShared> shared, link::Request& request) {
  link::Deadlines deadlines = shared->deadlines;
  if (may_print(request.method_string(), path_of(request.target()))) {
    deadlines.answer_head = shared->printing_answer_wait;
    deadlines.answer_body_idle = shared->printing_answer_wait;
  }
  auto first =
      co_await link::send(shared->current_address(), shared->tls_config, request, deadlines);
  if (first || first.error().kind != link::LinkError::Kind::unreachable) co_return first;
  auto moved = co_await rediscover(shared);
  if (!moved) co_return first;
  co_return co_await link::send(*moved, shared->tls_config, request, deadlines);
}

// Forwards one request and answers the interface with the hub's answer or the relay's own
// error; whether the interface's connection may serve another request.
asio::awaitable<bool> exchange(beast::tcp_stream& stream, std::shared_ptr<RelayShared> shared,
                               link::Request& request, HeldBody& body, bool keep_alive) {
  auto answer = co_await forward(shared, request);
  body.release();
  if (!answer) {
    auto [ec, n] = co_await http::async_write(stream, refusal(answer.error(), keep_alive), kTuple);
    co_return !ec && keep_alive;
  }
  co_return co_await stream_answer(stream, **answer, keep_alive);
}

}  // namespace

// `place` is only held: the connection's end gives it back.
asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<RelayShared> shared,
                                       [[maybe_unused]] Budget::Share place) {
  beast::tcp_stream stream(std::move(socket));
  std::optional<Newcomers::Ticket> newcomer = shared->newcomers->join(stream.socket());
  beast::flat_buffer buffer;
  for (;;) {
    auto head = std::make_unique<http::request_parser<http::empty_body>>();
    head->header_limit(kHeaderLimit);
    // The limit is applied below, so that the head of an oversized request is still answered.
    head->body_limit(boost::none);
    // A connection that sends no request, or sends it slowly, is let go of, as the hub does.
    stream.expires_after(shared->request_wait);
    auto [read_error, head_bytes] = co_await http::async_read_header(stream, buffer, *head, kTuple);
    stream.expires_never();
    if (read_error) co_return;
    // Closed to make room just as its head came: it ends as it was told to.
    if (newcomer && !newcomer->heard()) co_return;
    newcomer.reset();
    // The endpoint stopped while this connection waited for its next request: the role it
    // served may be gone, so nothing more is forwarded.
    if (shared->stopping) co_return;
    const auto& req = head->get();
    const std::string target(req.target());
    const std::string_view path = path_of(target);

    if (is_socket_request(path, req[http::field::upgrade])) {
      auto socket_request = std::make_unique<SocketRequest>(
          SocketRequest{std::move(stream), std::move(buffer), head->release()});
      co_await bridge(std::move(socket_request), shared);
      co_return;
    }

    const bool keep_alive = req.keep_alive();
    // The body of a refused request is not read, so the connection cannot serve another; it
    // ends through the linger, so that the interface still writing the body gets the answer.
    auto refuse = [&](unsigned status, std::string_view code,
                      std::string_view message) -> asio::awaitable<void> {
      auto res = json_error(status, code, message, false);
      stream.expires_after(shared->request_wait);
      co_await http::async_write(stream, res, kTuple);
      stream.expires_never();
      co_await linger(stream);
    };

    if (!exempt_from_token(req.method_string(), path) &&
        !authorization_matches(req[http::field::authorization], shared->local_token)) {
      co_await refuse(401, "unauthorized", "Missing or invalid device token");
      co_return;
    }
    if (head->content_length() && *head->content_length() > kMaxBodyBytes) {
      // Refused from the declared length alone, before any of the body is read.
      co_await refuse(413, core::kBodyTooLargeCode, core::kBodyTooLargeMessage);
      co_return;
    }

    // The body's room is taken before its bytes are read, which wait in the socket meanwhile.
    std::optional<BodyRoom> room;
    if (!head->is_done()) {
      std::optional<std::uint64_t> declared;
      if (head->content_length()) declared = *head->content_length();
      room = co_await BodyRoom::take(shared->bodies, declared,
                                     std::chrono::steady_clock::now() + shared->body_wait);
      if (!room) {
        co_await refuse(503, "relay_busy", kBusyMessage);
        co_return;
      }
    }
    http::request_parser<http::string_body> whole(std::move(*head));
    whole.body_limit(kMaxBodyBytes);
    auto room_for = [&](std::size_t bytes) -> asio::awaitable<bool> {
      if (room->holds(bytes)) co_return true;
      // The wait is the relay's, not the interface's: the body's own bound starts after it.
      stream.expires_never();
      const bool grown = co_await room->grow(std::chrono::steady_clock::now() + shared->body_wait);
      stream.expires_after(shared->request_wait);
      // In one block of the room's size, as a declared body is: grown a step at a time, it would
      // leave the blocks of its steps behind in the heap of the thread it ran on.
      if (grown) whole.get().body().reserve(room->size());
      co_return grown;
    };
    stream.expires_after(shared->request_wait);
    const auto body_read = co_await read_body(stream, buffer, whole, room_for);
    stream.expires_never();
    if (body_read == BodyRead::too_large || body_read == BodyRead::no_room) {
      let_go_of(whole.get().body());
      room.reset();
      if (body_read == BodyRead::too_large) {
        co_await refuse(413, core::kBodyTooLargeCode, core::kBodyTooLargeMessage);
      } else {
        co_await refuse(503, "relay_busy", kBusyMessage);
      }
      co_return;
    }
    if (body_read != BodyRead::whole) co_return;
    link::Request request = whole.release();
    HeldBody held(request, std::move(room));
    if (request.method() != http::verb::options) {
      request.set(http::field::authorization, "Bearer " + shared->device_token);
    }
    request.set(http::field::host, link::kServerName);

    // An interface that gives up leaves no one for the answer: the exchange is cancelled, and
    // the hub's connection, which is the exchange's own, closes with it.
    using namespace asio::experimental::awaitable_operators;
    auto exchanging = exchange(stream, shared, request, held, keep_alive);
    auto watching = peer_closed(stream.socket());
    auto ended = co_await (std::move(exchanging) || std::move(watching));
    if (ended.index() != 0 || !std::get<0>(ended)) co_return;
  }
}

// Shared by the endpoint's handle and its threads: a stopped endpoint's threads go on serving
// what was in flight and the last of them to find no work left ends the runtime.
struct LocalEndpoint::Runtime {
  asio::io_context io;
  // The accept loop and the stop's close of the listener, never on two threads at once.
  asio::strand<asio::io_context::executor_type> accepting = asio::make_strand(io);
  asio::thread_pool blocking{2};
  std::unique_ptr<tcp::acceptor> acceptor;
};

namespace {

// Whether the places are full of connections of which some sent no request: the closing of one
// for each newcomer is logged when it begins and, with how many were closed, when it ends.
struct Crowding {
  bool on = false;
  std::uint64_t closed = 0;
};

// A place for the next connection; none when the endpoint stops. With every place taken it
// waits for a connection in the listener's queue, then closes the oldest connection that has
// sent no request to make room for it; with none such, it waits for a place to free.
asio::awaitable<std::optional<Budget::Share>> place_for_next(tcp::acceptor& acceptor,
                                                             RelayShared& shared,
                                                             Crowding& crowding) {
  auto place = shared.places->try_take(1);
  if (!place) {
    auto [wait_error] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kTuple);
    if (wait_error || !acceptor.is_open()) co_return std::nullopt;
    place = shared.places->try_take(1);
  }
  if (!place) {
    if (shared.newcomers->close_oldest()) {
      if (!crowding.on) {
        relay_log()->warn(
            "relay: every connection place is taken; for each new connection, the one that has "
            "waited longest without sending a request is closed");
      }
      crowding.on = true;
      ++crowding.closed;
    }
    co_return co_await shared.places->take(1, std::chrono::steady_clock::time_point::max());
  }
  if (crowding.on) {
    relay_log()->warn(
        "relay: a place was free again after {} connections that sent no request were closed to "
        "make room",
        crowding.closed);
  }
  crowding = {};
  co_return place;
}

// Each connection runs on a strand of its own: the runtime has several threads, and a bridged
// WebSocket copies both directions at once over the same two streams (and their timers), which
// must never run on two threads together.
//
// A connection that would pass the endpoint's places waits in the listener's queue. So does one
// the process has no descriptor for: the listener stays readable while its queue holds it, so
// accepting again at once would spin, and each try would fail the same way.
asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, std::shared_ptr<RelayShared> shared) {
  bool paused = false;
  Crowding crowding;
  for (;;) {
    auto place = co_await place_for_next(acceptor, *shared, crowding);
    if (!place) co_return;  // the endpoint stops
    auto strand = asio::make_strand(acceptor.get_executor());
    tcp::socket socket(strand);
    auto [ec] = co_await acceptor.async_accept(socket, kTuple);
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory || ec.value() == ENFILE) {
      if (!paused) {
        relay_log()->warn(
            "relay: no descriptor is left for a new connection ({}); accepting pauses until one "
            "is free",
            ec.message());
      }
      paused = true;
      asio::steady_timer pause(co_await asio::this_coro::executor, kDescriptorPause);
      co_await pause.async_wait(kTuple);
      continue;
    }
    if (ec) continue;
    if (paused) relay_log()->warn("relay: accepting new connections again");
    paused = false;
    asio::co_spawn(strand, serve_connection(std::move(socket), shared, std::move(*place)),
                   asio::detached);
  }
}

}  // namespace

std::expected<std::unique_ptr<LocalEndpoint>, std::string> LocalEndpoint::start(Settings settings) {
  auto config = pin::pinned_client_config(settings.fingerprint);
  if (!config) return std::unexpected(config.error());
  core::map_large_blocks_apart(kOwnMappingBytes);
  std::unique_ptr<LocalEndpoint> endpoint(new LocalEndpoint());
  endpoint->runtime_ = std::make_shared<Runtime>();
  // Told by the last thread to end, once it has let go of the runtime and of its own state.
  struct Ending {
    std::atomic<unsigned> threads;
    std::promise<void> told;
  };
  const unsigned threads = std::max(1u, settings.threads);
  auto ending = std::make_shared<Ending>();
  ending->threads = threads;
  endpoint->ended_ = ending->told.get_future().share();
  auto& runtime = *endpoint->runtime_;
  boost::system::error_code ec;
  runtime.acceptor = std::make_unique<tcp::acceptor>(runtime.io);
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  runtime.acceptor->open(loopback.protocol(), ec);
  if (!ec) runtime.acceptor->bind(loopback, ec);
  if (!ec) runtime.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on 127.0.0.1: " + ec.message());
  endpoint->local_address_ = runtime.acceptor->local_endpoint(ec);
  if (ec) return std::unexpected("cannot read the local address: " + ec.message());

  auto shared = std::make_shared<RelayShared>(settings.address);
  shared->hub_id = std::move(settings.hub_id);
  shared->device_token = std::move(settings.device_token);
  shared->local_token = core::new_token();
  shared->tls_config = std::move(*config);
  shared->deadlines = settings.deadlines;
  shared->printing_answer_wait = settings.printing_answer_wait;
  shared->request_wait = settings.request_wait;
  shared->hello_wait = settings.hello_wait;
  shared->places = Budget::make(std::max<std::size_t>(1, settings.max_connections));
  shared->bodies = Budget::make(std::max(settings.body_budget, kMaxBodyBytes));
  shared->body_wait = settings.body_wait;
  shared->rediscovery.emplace(std::move(settings.browse), shared->hub_id,
                              runtime.blocking.get_executor());
  endpoint->token_ = shared->local_token;
  endpoint->shared_ = shared;

  // The accept loop is the runtime's work until the stop; then each connection, bridge and
  // browse wait is, so `run` returns in every thread once the last of them ends.
  asio::co_spawn(runtime.accepting, accept_loop(*runtime.acceptor, shared), asio::detached);
  for (unsigned i = 0; i < threads; ++i) {
    std::thread([runtime = endpoint->runtime_, ending]() mutable {
      for (;;) {
        try {
          runtime->io.run();
          break;
        } catch (...) {
          // A connection's failure is that connection's alone; the endpoint goes on.
        }
      }
      // The last reference ends the runtime here; then this thread's TLS state goes, which
      // a detached thread would otherwise free only as it exits, after anyone waiting is told.
      runtime.reset();
      OPENSSL_thread_stop();
      if (--ending->threads == 0) ending->told.set_value();
    }).detach();
  }
  return endpoint;
}

LocalEndpoint::~LocalEndpoint() {
  if (!runtime_) return;
  shared_->stopping = true;
  // Closing the listener ends the accept loop; connections, answers streaming and bridges
  // already open are not cut and end on their own (a new request on an open connection is not
  // forwarded). The threads keep the runtime until then.
  auto close = [runtime = runtime_, shared = shared_] {
    boost::system::error_code ignored;
    runtime->acceptor->close(ignored);
    // The accept loop may wait for a place, and bodies for room: nothing more is let in.
    shared->places->close();
    shared->bodies->close();
  };
  if (runtime_->accepting.running_in_this_thread()) {
    close();
    return;
  }
  // Waited for, so a connection to the port after the stop is refused, never half accepted.
  std::packaged_task<void()> closing(std::move(close));
  auto closed = closing.get_future();
  asio::post(runtime_->accepting, std::move(closing));
  closed.wait();
}

std::string LocalEndpoint::url() const {
  return "http://127.0.0.1:" + std::to_string(local_address_.port()) + "/api/v1";
}

}  // namespace kelpo::client::relay
