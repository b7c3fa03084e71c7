#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "client/link.hpp"
#include "client/pin.hpp"
#include "client/rediscovery.hpp"
#include "client/relay_body_room.hpp"
#include "client/relay_budget.hpp"
#include "client/relay_newcomers.hpp"

// The terminal's loopback relay: the interface calls it as it would call the hub; it checks the
// local token, puts the device token in its place and forwards over the pinned link. A hub that
// cannot be reached is looked up again by its id; the address found is used from then on.
namespace kelpo::client::relay {

using tcp = boost::asio::ip::tcp;

// The default browse: DNS-SD for 2 seconds, the first address of the hub with that id.
std::optional<tcp::endpoint> browse_for(const std::string& hub_id);

// Shared by every connection and bridge of one endpoint. Everything but the address is fixed at
// start; the address is behind a reader-writer lock held only to copy or store it.
struct RelayShared {
  std::string hub_id;
  std::string device_token;  // secret: never logged
  std::string local_token;   // secret: never logged
  pin::SharedConfig tls_config;
  link::Deadlines deadlines;
  // The bound on the answer's head, and on each wait for its body, for a route that may print
  // (`may_print`): a print job waits for its printers, a Bluetooth one up to 30 s each.
  std::chrono::milliseconds printing_answer_wait{90000};
  // How long the interface's connection may take to send the head of its next request, and
  // then its body; past it the connection is closed.
  std::chrono::milliseconds request_wait{60000};
  // How long a realtime socket may take to send its hello once upgraded; past it, it is closed.
  std::chrono::milliseconds hello_wait{10000};
  // The interface's connections open at once (each also holds one to the hub while it asks);
  // beyond them new ones wait in the listener's queue, unless one of those open has sent no
  // request yet: the oldest such is closed to make room.
  std::shared_ptr<Budget> places;
  std::shared_ptr<Newcomers> newcomers = Newcomers::make();
  // The request body bytes held at once, over every connection: each body is held whole, to be
  // sent again at a moved hub. A body waits for room before it is read (`BodyRoom`), for at most
  // `body_wait`, and is then refused (503 `relay_busy`).
  std::shared_ptr<Budget> bodies;
  std::chrono::milliseconds body_wait{30000};
  // Shared by every request and socket of the endpoint; its browse runs on the endpoint's pool
  // for blocking work, never on the runtime's workers.
  std::optional<Rediscovery> rediscovery;
  // Set when the endpoint stops: a request that arrives after it on a connection accepted
  // before is not forwarded; what was in flight finishes.
  std::atomic<bool> stopping{false};

  tcp::endpoint current_address() const;
  void store_address(tcp::endpoint address);

  explicit RelayShared(tcp::endpoint address) : address_(address) {}

 private:
  mutable std::shared_mutex lock_;
  tcp::endpoint address_;
};

// Joins the browse in flight, or starts one, and stores what it finds as the address.
boost::asio::awaitable<std::optional<tcp::endpoint>> rediscover(
    std::shared_ptr<RelayShared> shared);

// How much room a request's body is read into at a time.
inline constexpr std::size_t kBodyReadBytes = 65536;

// How reading a request's body ended.
enum class BodyRead { whole, too_large, no_room, broken };

// Reads the rest of the request whose head `parser` has read from `stream` through `buffer`, up
// to the parser's body limit (`too_large` past it). Each read takes what room the buffer has
// (512 bytes at least), and one that has held only a head has little: without room made first,
// a body of a few MiB would come in thousands of small reads, each a turn of the connection's
// strand and timer, and the hub would be asked, and its answer handed on, a second or more after
// the interface sent the last byte. Before each read `room_for(bytes)` is awaited with the most
// the body may hold after it, and the read ends (`no_room`) when that yields false.
template <class Stream, class RoomFor>
boost::asio::awaitable<BodyRead> read_body(
    Stream& stream, boost::beast::flat_buffer& buffer,
    boost::beast::http::request_parser<boost::beast::http::string_body>& parser,
    RoomFor& room_for) {
  namespace http = boost::beast::http;
  if (!parser.is_done()) buffer.reserve(kBodyReadBytes);
  while (!parser.is_done()) {
    // A read gives the body at most what the buffer holds and what one read brings.
    const std::size_t bytes = parser.get().body().size() + buffer.size() + kBodyReadBytes;
    const bool room = co_await room_for(bytes);
    if (!room) co_return BodyRead::no_room;
    auto [ec, n] = co_await http::async_read_some(
        stream, buffer, parser, boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec == http::error::body_limit) co_return BodyRead::too_large;
    if (ec) co_return BodyRead::broken;
  }
  co_return BodyRead::whole;
}

// Serves one accepted connection, which holds `place` of the endpoint's places until it ends:
// HTTP/1.1 with keep-alive, or a realtime socket handed to the bridge. Ends quietly on any
// failure, and when the interface takes longer than `request_wait` to send a request's head, or
// its body (an idle connection kept open included); until its first head has come it is on the
// endpoint's `newcomers`, which may close it to make room. An interface that closes its
// connection while its request is forwarded or its answer streams ends the exchange, and the
// hub's connection with it. A body's room in `bodies` is taken as it is read and given back,
// with the body, as soon as the hub's answer has come. The relay's own refusals of a request
// whose body it has not read (401, 413, 503 `relay_busy`) end the connection through `linger`.
boost::asio::awaitable<void> serve_connection(tcp::socket socket,
                                              std::shared_ptr<RelayShared> shared,
                                              Budget::Share place);

// The realtime socket: answers the local handshake, vets the hello and copies messages between
// the interface and the hub's realtime route until either side ends. The hello must have come
// whole within `hello_wait` of the upgrade, however its bytes trickle in; the hub's WebSocket
// handshake, and a closing handshake on either side, are bounded by `deadlines.answer_head`; an
// interface that goes away while the hub is being reached ends that at once.
struct SocketRequest {
  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer buffer;
  boost::beast::http::request<boost::beast::http::empty_body> request;
};
boost::asio::awaitable<void> bridge(std::unique_ptr<SocketRequest> request,
                                    std::shared_ptr<RelayShared> shared);

// The running endpoint on 127.0.0.1 with a port the system chose, with its runtime threads.
// Destroying it stops accepting at once (a new connection to the port is refused) and returns
// without waiting: answers streaming and realtime bridges already open run to their own end, and
// the threads end with the last of them.
class LocalEndpoint {
 public:
  struct Settings {
    std::string hub_id;
    std::string fingerprint;  // the pin, 16 characters or more
    std::string device_token;
    tcp::endpoint address;
    link::Deadlines deadlines = {};
    std::chrono::milliseconds printing_answer_wait{90000};
    std::chrono::milliseconds request_wait{60000};
    std::chrono::milliseconds hello_wait{10000};
    // An interface opens a handful of connections per window; this is far beyond them and far
    // within the descriptors a terminal has once its soft limit is raised.
    std::size_t max_connections = 256;
    // Four of the largest bodies at once.
    std::size_t body_budget = 4 * 15'728'640;
    std::chrono::milliseconds body_wait{30000};
    Browse browse = browse_for;
    unsigned threads = 2;
  };

  // Binds 127.0.0.1:0, builds the pinned configuration, makes the local token and starts
  // accepting. With no descriptor left for a new connection, accepting pauses (logged once,
  // then once more when it goes on) instead of retrying at once. Makes every block of 1 MiB or
  // more of the process a mapping of its own (`core::map_large_blocks_apart`), so that the
  // bodies it held go back to the system once let go of. Fails with the reason (a bind failure,
  // a pin too short).
  static std::expected<std::unique_ptr<LocalEndpoint>, std::string> start(Settings settings);
  ~LocalEndpoint();
  LocalEndpoint(const LocalEndpoint&) = delete;
  LocalEndpoint& operator=(const LocalEndpoint&) = delete;

  const std::string& token() const { return token_; }
  tcp::endpoint local_address() const { return local_address_; }
  tcp::endpoint current_address() const { return shared_->current_address(); }
  // The request body bytes held now, and the most held at once so far.
  std::size_t body_bytes_held() const { return shared_->bodies->held(); }
  std::size_t body_bytes_peak() const { return shared_->bodies->peak(); }
  // The interface's connections being served now.
  std::size_t connections_held() const { return shared_->places->held(); }
  // "http://127.0.0.1:PORT/api/v1"
  std::string url() const;
  // Ready once the endpoint is destroyed and the last answer or socket it served has ended,
  // with its threads and connections gone: what a process about to exit waits for (bounded).
  std::shared_future<void> ended() const { return ended_; }

  struct Runtime;

 private:
  LocalEndpoint() = default;
  std::string token_;
  tcp::endpoint local_address_;
  std::shared_ptr<RelayShared> shared_;
  std::shared_ptr<Runtime> runtime_;
  std::shared_future<void> ended_;
};

}  // namespace kelpo::client::relay
