#include "app/shell/headless_host.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/permissions.hpp"
#include "app/shell/app_module.hpp"
#include "app/shell/command_bridge.hpp"
#include "app/shell/page_server.hpp"
#include "app/shell/recorded_modules.hpp"
#include "core/text.hpp"

namespace kelpo::app::shell {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kBridgePrefix = "/__bridge/";

// The page's side of the bridge: `window.kelpo.invoke(name, args)` answers a promise. It runs
// under the page's policy by the nonce served with it.
constexpr std::string_view kBridgeScript =
    "window.kelpo={invoke:function(n,a){return fetch('/__bridge/'+encodeURIComponent(n),"
    "{method:'POST',headers:{'content-type':'application/json'},body:JSON.stringify(a||{})})"
    ".then(function(r){return r.json().then(function(v){if(r.ok)return v;throw v;});});}};";

}  // namespace

struct HeadlessHost::Impl {
  AppModule app{false};
  RecordedModules modules;
  CommandBridge bridge;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread accept_thread;
  // Sessions run on threads of their own, counted so that destruction waits for them without
  // keeping a finished thread's handle for the life of the host.
  std::mutex sessions_mutex;
  std::condition_variable sessions_done;
  std::size_t sessions = 0;

  Impl(AppCommands& commands, std::vector<ShellModule> app_modules)
      : bridge(commands, with_own(std::move(app_modules))) {}

  std::vector<ShellModule> with_own(std::vector<ShellModule> app_modules) {
    app_modules.emplace_back(
        [this](const CommandCall& call, const Reply& reply) { return app.invoke(call, reply); });
    app_modules.emplace_back(
        [this](const CommandCall& call, const Reply& reply) { return modules.invoke(call, reply); });
    return app_modules;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string origin() const { return "http://" + host(); }

  http::response<http::string_body> answer(const http::request<http::string_body>& request) {
    http::response<http::string_body> response;
    response.version(11);
    response.keep_alive(false);
    response.set(http::field::cache_control, "no-store");
    const auto respond = [&](http::status status, std::string_view type, std::string body) {
      response.result(status);
      response.set(http::field::content_type, type);
      response.body() = std::move(body);
      response.prepare_payload();
      return response;
    };
    const std::string target(request.target());
    // A browser tricked by a rebound name still sends that name as Host.
    if (request[http::field::host] != host()) {
      return respond(http::status::forbidden, "text/plain", "forbidden\n");
    }
    if (target.starts_with(kBridgePrefix)) {
      // The page's bridge encodes the name ("plugin:updater|check" has ":" and "|").
      std::string name = core::text::percent_decode(target.substr(kBridgePrefix.size()), false);
      const auto from = request[http::field::origin] == origin() ? permissions::Origin::local
                                                                 : permissions::Origin::remote;
      if (request.method() != http::verb::post) {
        return respond(http::status::method_not_allowed, "text/plain", "POST only\n");
      }
      std::promise<BridgeAnswer> promise;
      auto future = promise.get_future();
      auto shared = std::make_shared<std::promise<BridgeAnswer>>(std::move(promise));
      bridge.call(std::move(name), request.body(), "main", from,
                  [shared](BridgeAnswer a) { shared->set_value(std::move(a)); });
      const auto reply = future.get();
      const auto status = reply.refused ? http::status::forbidden
                          : reply.ok    ? http::status::ok
                                        : http::status::bad_request;
      return respond(status, "application/json", reply.json);
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return respond(http::status::method_not_allowed, "text/plain", "GET only\n");
    }
    auto served = serve_file(target, kBridgeScript);
    if (!served.csp.empty()) response.set("content-security-policy", served.csp);
    return respond(http::status::ok, served.mime, std::move(served.body));
  }

  void serve(tcp::socket socket) {
    boost::system::error_code ec;
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(1 << 20);
    http::read(socket, buffer, parser, ec);
    if (ec) return;
    auto response = answer(parser.get());
    http::write(socket, response, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  void accept_loop() {
    while (!stopping) {
      boost::system::error_code ec;
      tcp::socket socket(io);
      acceptor.accept(socket, ec);
      if (ec || stopping) continue;
      {
        std::lock_guard lock(sessions_mutex);
        ++sessions;
      }
      // Held by pointer so the socket object is gone before the count drops: a moved-from socket
      // still reaches the io_context when it is destroyed.
      auto held = std::make_shared<tcp::socket>(std::move(socket));
      std::thread([this, held]() mutable {
        serve(std::move(*held));
        held.reset();
        std::lock_guard lock(sessions_mutex);
        if (--sessions == 0) sessions_done.notify_all();
      }).detach();
    }
  }
};

HeadlessHost::HeadlessHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<HeadlessHost>, std::string> HeadlessHost::start(
    AppCommands& commands, std::uint16_t port, std::vector<ShellModule> modules) {
  auto impl = std::make_unique<Impl>(commands, std::move(modules));
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on 127.0.0.1: " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  auto* raw = impl.get();
  impl->accept_thread = std::thread([raw] { raw->accept_loop(); });
  return std::unique_ptr<HeadlessHost>(new HeadlessHost(std::move(impl)));
}

HeadlessHost::~HeadlessHost() {
  impl_->stopping = true;
  boost::system::error_code ec;
  // Wake the blocking accept with a connection of our own, then close.
  {
    tcp::socket wake(impl_->io);
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), impl_->port), ec);
  }
  impl_->accept_thread.join();
  impl_->acceptor.close(ec);
  std::unique_lock lock(impl_->sessions_mutex);
  impl_->sessions_done.wait(lock, [&] { return impl_->sessions == 0; });
}

std::string HeadlessHost::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
}
std::uint16_t HeadlessHost::port() const { return impl_->port; }

}  // namespace kelpo::app::shell
