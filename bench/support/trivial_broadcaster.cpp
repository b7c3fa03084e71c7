#include "support/trivial_broadcaster.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace kelpo::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
using Frame = std::shared_ptr<const std::string>;

// One socket, on a strand of its own: the frames not yet written, the one at the front in flight.
struct Session : std::enable_shared_from_this<Session> {
  explicit Session(tcp::socket socket) : ws(std::move(socket)) {}

  void send(Frame frame) {
    queue.push_back(std::move(frame));
    if (queue.size() == 1) write_front();
  }
  void write_front() {
    ws.async_write(asio::buffer(*queue.front()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->queue.pop_front();
                     if (ec) {
                       self->queue.clear();
                     } else if (!self->queue.empty()) {
                       self->write_front();
                     }
                   });
  }

  beast::websocket::stream<beast::tcp_stream> ws;
  std::deque<Frame> queue;
};

}  // namespace

struct TrivialBroadcaster::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::string welcome;
  std::mutex mutex;
  std::set<std::shared_ptr<Session>> open;
  std::vector<std::thread> threads;

  // Hello, welcome, then only reads, so a closing client ends the session.
  asio::awaitable<void> serve(std::shared_ptr<Session> s) {
    auto [accept_ec] = co_await s->ws.async_accept(kTuple);
    if (accept_ec) co_return;
    s->ws.text(true);
    beast::flat_buffer buffer;
    auto [hello_ec, hello_n] = co_await s->ws.async_read(buffer, kTuple);
    if (hello_ec) co_return;
    auto [welcome_ec, welcome_n] = co_await s->ws.async_write(asio::buffer(welcome), kTuple);
    if (welcome_ec) co_return;
    {
      std::lock_guard lock(mutex);
      open.insert(s);
    }
    for (;;) {
      buffer.clear();
      auto [ec, n] = co_await s->ws.async_read(buffer, kTuple);
      if (ec) break;
    }
    std::lock_guard lock(mutex);
    open.erase(s);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), kTuple);
      if (ec) co_return;
      socket.set_option(tcp::no_delay(true));
      auto session = std::make_shared<Session>(std::move(socket));
      asio::co_spawn(session->ws.get_executor(), serve(session), asio::detached);
    }
  }
};

TrivialBroadcaster::TrivialBroadcaster(int threads, std::string welcome)
    : impl_(std::make_unique<Impl>()) {
  impl_->welcome = std::move(welcome);
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  for (int i = 0; i < threads; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

TrivialBroadcaster::~TrivialBroadcaster() {
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::uint16_t TrivialBroadcaster::port() const { return impl_->acceptor.local_endpoint().port(); }

void TrivialBroadcaster::broadcast(std::string frame) {
  const Frame shared = std::make_shared<const std::string>(std::move(frame));
  std::lock_guard lock(impl_->mutex);
  for (const auto& s : impl_->open) {
    asio::post(s->ws.get_executor(), [s, shared] { s->send(shared); });
  }
}

}  // namespace kelpo::bench
