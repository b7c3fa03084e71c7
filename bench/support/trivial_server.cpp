#include "support/trivial_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <thread>
#include <vector>

namespace kelpo::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// About the size of the hub's /health answer.
constexpr const char* kBody =
    R"({"status":"ok","version":"0.1.4","api":1,"seq":0,"hubId":"0190f1e2-aaaa-7bbb-8ccc-)"
    R"(000000000001","name":null,"fingerprint":null})";

asio::awaitable<void> serve(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    auto [read_ec, read_n] = co_await http::async_read(stream, buffer, request, kTuple);
    if (read_ec) co_return;
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(request.keep_alive());
    response.body() = kBody;
    response.prepare_payload();
    auto [write_ec, write_n] = co_await http::async_write(stream, response, kTuple);
    if (write_ec || !response.keep_alive()) co_return;
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kTuple);
    if (ec) co_return;
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

}  // namespace

struct TrivialServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::vector<std::thread> threads;
};

TrivialServer::TrivialServer(int threads) : impl_(std::make_unique<Impl>()) {
  asio::co_spawn(impl_->io, accept_loop(impl_->acceptor), asio::detached);
  for (int i = 0; i < threads; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

TrivialServer::~TrivialServer() {
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::uint16_t TrivialServer::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace kelpo::bench
