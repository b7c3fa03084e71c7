#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hub/api/http.hpp"
#include "hub/net/connection_budget.hpp"
#include "hub/net/held_bodies.hpp"

namespace kelpo::hub {

namespace tls {
struct TlsIdentity;
}
class WebSocketHost;

// The largest request body the server reads at all (the photo upload's 15 MiB), for a dispatch
// that does not judge heads itself.
inline constexpr std::size_t kMaxRequestBody = 15 * 1024 * 1024;

// The limits of a listener's connections that tests may shorten; the hub runs with these.
struct ServerLimits {
  // How long a request's body may take to arrive, from its head on, over HTTP/1.1 and HTTP/2
  // alike: a client that trickles it, or that the bounds on held bytes leave waiting, is answered
  // 408.
  std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(60);
  // The most that request bodies not complete yet may hold, over the listener's connections.
  h2::BodyBounds bodies{};
};

// What the server asks of the hub for each request, in two steps. `admit` judges the head alone,
// before any of the body is read: an answer it gives is sent without a `100 Continue`, the body
// is never read, and a connection that announced one closes after the answer. Otherwise a body
// longer than its limit is not read either: the request goes to `answer` with `body_too_large`
// set, and the connection closes after the answer. Both may block (store, printers); see
// ServerRuntime for the thread they run on.
struct Dispatch {
  std::function<Admission(Request&)> admit;
  std::function<Response(Request&)> answer;

  Dispatch() = default;
  Dispatch(std::function<Admission(Request&)> admit_head,
           std::function<Response(Request&)> answer_request)
      : admit(std::move(admit_head)), answer(std::move(answer_request)) {}
  // Admits every head, with a body of up to kMaxRequestBody.
  template <class Fn>
  requires std::is_invocable_r_v<Response, Fn&, Request&> Dispatch(
      Fn answer_request)  // NOLINT(google-explicit-constructor)
      : admit([](Request&) {
          return Admission{.answer = std::nullopt, .body_limit = kMaxRequestBody};
        }),
        answer(std::move(answer_request)) {}
};

// A bound TCP listener. Serving starts only when asked, so the hub can bind both listeners
// before it starts anything.
class Listener {
 public:
  virtual ~Listener() = default;
  // "ip:port" as bound, with the port the system chose for port 0.
  virtual std::string address() const = 0;
  virtual std::uint16_t port() const = 0;

  // Serves plain HTTP/1.1. Requests carry no connection markers. Its connections are not bounded:
  // only this PC reaches it. On either listener, with no file descriptor free, accepting pauses
  // briefly (told once in the log for each run of failures) instead of retrying at once.
  virtual void serve_plain(Dispatch dispatch) = 0;
  // Serves HTTPS with the identity (TLS 1.2 and 1.3, ALPN http/1.1). Every request carries the
  // peer address and the network mark. Holds at most `limits` connections, judged by a
  // ConnectionBudget as each is accepted: one without a place is closed at once, before its
  // handshake. Fails without starting when the identity's certificate and key cannot form a
  // TLS configuration.
  virtual std::expected<void, std::string> serve_tls(const tls::TlsIdentity& identity,
                                                     Dispatch dispatch,
                                                     ConnectionLimits limits) = 0;

  // Hands WebSocket upgrade requests of the host's path over to it; set before serving.
  virtual void set_websocket_host(std::shared_ptr<WebSocketHost> host) = 0;

  // What a revoked pairing calls with its device's id: the connections that proved its token give
  // up their places at once and end (an answer being written goes out first; a realtime session
  // first tells its device), and the addresses it trusted are strangers' again unless another
  // device trusts them. The function may outlive the listener, and then does nothing.
  virtual std::function<void(const std::string& device)> device_revoked() = 0;
  // Where the live devices were last seen before this start, as (address, device id): hints the
  // budget trusts from the first connection on, as far as a device's address is trusted, until
  // the device proves its token elsewhere or is revoked. May be told before serving starts.
  virtual void hint_addresses(
      const std::vector<std::pair<std::string, std::string>>& sightings) = 0;
  // The request body bytes its requests (HTTP/1.1 and HTTP/2) hold now, while not complete.
  virtual h2::HeldBodies::Counts held_bodies() const = 0;

  // Stops accepting; connections already accepted carry on until they end.
  virtual void abort() = 0;
  // Stops accepting, closes idle connections, lets requests in progress finish and waits until
  // every connection has ended.
  virtual void stop_and_wait() = 0;
};

// The I/O threads of the hub's sockets and the pool of handler threads. Destroying it stops
// every listener and connection.
//
// A request is dispatched on the I/O thread that read it while fewer than `io_threads - 1` I/O
// threads are running a dispatch, else on the handler pool. So however long dispatches block,
// one I/O thread stays free for every socket (reads, writes, WebSocket frames), and at most
// `io_threads - 1 + handler_threads` dispatches run at once. With one I/O thread every dispatch
// runs on the pool.
class ServerRuntime {
 public:
  ServerRuntime(std::size_t io_threads, std::size_t handler_threads);
  ~ServerRuntime();
  ServerRuntime(const ServerRuntime&) = delete;
  ServerRuntime& operator=(const ServerRuntime&) = delete;

  // Binds a TCP listener on host:port (port 0: the system picks one).
  std::expected<std::unique_ptr<Listener>, std::string> bind(const std::string& host,
                                                             std::uint16_t port,
                                                             ServerLimits limits = {});

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpo::hub
