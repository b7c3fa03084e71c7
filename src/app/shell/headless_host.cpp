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
#include <vector>

#include "app/interface/embedded.hpp"
#include "app/permissions.hpp"
#include "app/shell/config.hpp"
#include "app/shell/recorded_modules.hpp"
#include "core/json/json.hpp"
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

std::string json_string(std::string_view text) {
  std::string out;
  core::json::append_quoted(out, text);
  return out;
}

}  // namespace

struct HeadlessHost::Impl {
  AppCommands& commands;
  RecordedModules modules;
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

  explicit Impl(AppCommands& c) : commands(c) {}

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
      const std::string name =
          core::text::percent_decode(target.substr(kBridgePrefix.size()), false);
      const auto origin_header = request[http::field::origin];
      const auto from =
          origin_header == origin() ? permissions::Origin::local : permissions::Origin::remote;
      if (request.method() != http::verb::post) {
        return respond(http::status::method_not_allowed, "text/plain", "POST only\n");
      }
      if (auto refused = permissions::check(name, "main", from)) {
        return respond(http::status::forbidden, "application/json", json_string(*refused));
      }
      auto args = core::json::parse(request.body().empty() ? "{}" : request.body());
      if (!args) {
        return respond(http::status::bad_request, "application/json",
                       json_string(args.error().text()));
      }
      std::promise<CommandReply> promise;
      auto future = promise.get_future();
      auto shared = std::make_shared<std::promise<CommandReply>>(std::move(promise));
      CommandCall call{name, std::move(*args), "main"};
      const Reply answer = [shared](CommandReply reply) { shared->set_value(reply); };
      const bool handled = modules.invoke(call, answer) || commands.invoke(std::move(call), answer);
      if (!handled) {
        return respond(http::status::bad_request, "application/json",
                       json_string(not_found_text(name)));
      }
      const auto reply = future.get();
      return respond(reply.ok ? http::status::ok : http::status::bad_request, "application/json",
                     reply.json);
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return respond(http::status::method_not_allowed, "text/plain", "GET only\n");
    }
    std::string path = target.substr(0, target.find('?'));
    const std::string served = interface::resolve(path);
    auto body = interface::get(served).value_or("");
    if (served.ends_with(".html")) {
      const std::string nonce = new_nonce();
      const auto head = body.find("<head>");
      if (head != std::string::npos) {
        body.insert(head + 6,
                    "<script nonce=\"" + nonce + "\">" + std::string(kBridgeScript) + "</script>");
      }
      std::vector<std::string_view> hashes(interface::global_hashes().begin(),
                                           interface::global_hashes().end());
      for (const auto hash : interface::page_hashes(served)) hashes.push_back(hash);
      response.set("content-security-policy", page_csp(hashes, nonce));
    }
    return respond(http::status::ok, interface::mime_type(served), std::move(body));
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

std::expected<std::unique_ptr<HeadlessHost>, std::string> HeadlessHost::start(AppCommands& commands,
                                                                              std::uint16_t port) {
  auto impl = std::make_unique<Impl>(commands);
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
