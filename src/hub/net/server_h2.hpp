#pragma once

// Internal to the server files: connections that open with the HTTP/2 connection preface.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hub/api/http.hpp"
#include "hub/net/held_bodies.hpp"
#include "hub/net/server_connection.hpp"

namespace kelpo::hub {
class WebSocketHost;
}

namespace kelpo::hub::h2 {

// The 24 bytes a client sends first when it speaks HTTP/2 by prior knowledge.
inline constexpr std::string_view kPreface{"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"};

enum class Opening { http2, http1, undecided };

// Which protocol the first bytes of a connection open: HTTP/2 once the whole preface has
// arrived, HTTP/1.1 as soon as a byte differs from it, undecided while it may still come.
Opening classify(std::string_view first_bytes);

// What an HTTP/2 connection needs of its listener.
struct ConnectionSetup {
  // Judges a stream's head before its body is read, and answers a stream whose body is in; both
  // never throw and run on `handlers` (see Dispatch).
  std::function<Admission(Request&)> admit;
  std::function<Response(Request&)> answer;
  boost::asio::any_io_executor handlers;
  std::shared_ptr<WebSocketHost> websocket;
  std::optional<std::string> peer;
  bool from_network = false;
  const std::atomic<bool>* stopping = nullptr;  // the listener's graceful stop has begun
  Connection* connection = nullptr;
  // Shared by the listener's connections; a connection without one bounds only itself. Streams
  // without a device's token count by `peer`, where there is one.
  std::shared_ptr<HeldBodies> held_bodies;
  // How long a request's body may take to arrive, from its head on; told, when set, of each
  // request answered 408 past it.
  std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(60);
  std::function<void()> body_late;
};

// Serves one HTTP/2 connection until the client or an error ends it, or until a graceful stop
// (GOAWAY) has let its open streams finish. `received` holds the bytes read so far, starting
// with the preface. Returns only when no request of the connection is running any more. Runs
// on the connection's strand; defined for plain and TLS streams.
template <class Stream>
boost::asio::awaitable<void> serve(Stream& stream, boost::beast::flat_buffer& received,
                                   ConnectionSetup setup);

}  // namespace kelpo::hub::h2
