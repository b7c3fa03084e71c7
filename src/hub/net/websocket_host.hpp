#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <functional>
#include <optional>
#include <string>

#include "hub/api/http.hpp"

namespace kelpo::hub {

// Where the server hands a WebSocket upgrade request of its path over: the realtime stream.
// The host runs the whole WebSocket conversation on the connection's stream; when it returns,
// the server drops the connection.
class WebSocketHost {
 public:
  virtual ~WebSocketHost() = default;
  // The path taken over, e.g. "/api/v1/ws".
  virtual bool handles(const Request& request) const = 0;
  // The plain-text answer to a request that is no acceptable opening handshake, or nothing.
  virtual std::optional<Response> refusal(const Request& request) const = 0;
  // The plain-text answer to a request of the path over HTTP/2, where the connection cannot be
  // taken over: no extended CONNECT is offered there.
  virtual Response refusal_h2(const Request& request) const = 0;

  using Head = boost::beast::http::request<boost::beast::http::string_body>;
  // Told the id of the paired device whose token a hello proved, so that the connection keeps
  // its place on the listener.
  using DeviceSeen = std::function<void(const std::string& device)>;
  virtual boost::asio::awaitable<void> run(boost::beast::tcp_stream& stream,
                                           boost::beast::flat_buffer& buffer, Head head,
                                           bool from_network, DeviceSeen seen) = 0;
  virtual boost::asio::awaitable<void> run(
      boost::beast::ssl_stream<boost::beast::tcp_stream>& stream, boost::beast::flat_buffer& buffer,
      Head head, bool from_network, DeviceSeen seen) = 0;
};

}  // namespace kelpo::hub
