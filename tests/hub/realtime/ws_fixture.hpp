#pragma once

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <optional>
#include <string>

// Synchronous WebSocket clients for the realtime session tests.
namespace kelpo::hub::realtime::testing {

// The next text message on `ws`, or nothing once the hub ended the session (or the read timed out).
template <class Stream>
std::optional<std::string> next_message(Stream& ws) {
  boost::beast::flat_buffer buffer;
  boost::beast::error_code ec;
  ws.read(buffer, ec);
  if (ec) return std::nullopt;
  return boost::beast::buffers_to_string(buffer.data());
}

// Bounds every read: a hub that never answers fails the test instead of hanging it.
inline void limit_reads(boost::asio::ip::tcp::socket& socket, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

struct PlainWsClient {
  boost::asio::io_context io;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{io};

  std::optional<std::string> next() { return next_message(ws); }
  void send(const std::string& text) { ws.write(boost::asio::buffer(text)); }
};

// A plain client on 127.0.0.1:`port`, upgraded on /api/v1/ws and sending text frames.
inline std::unique_ptr<PlainWsClient> connect_plain(const std::string& port, int read_seconds) {
  auto client = std::make_unique<PlainWsClient>();
  boost::asio::ip::tcp::resolver resolver(client->io);
  boost::asio::connect(client->ws.next_layer(), resolver.resolve("127.0.0.1", port));
  limit_reads(client->ws.next_layer(), read_seconds);
  client->ws.handshake("127.0.0.1", "/api/v1/ws");
  client->ws.text(true);
  return client;
}

}  // namespace kelpo::hub::realtime::testing
