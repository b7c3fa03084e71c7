#pragma once

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

// Synchronous WebSocket clients for the realtime session tests.
namespace kelpo::hub::realtime::testing {

// The short names every WebSocket session test uses: `using namespace testing::ws_names;`.
namespace ws_names {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
}  // namespace ws_names

// The next text message on `ws`, or nothing once the hub ended the session. A read that sees
// neither within `limit` fails the test and closes the socket: a hub that keeps a session it
// should end must fail here, not pass as one that ended it, nor hang the run. (A socket receive
// timeout cannot give this bound: Asio's synchronous read polls again after it expires.) `io`
// is the context `ws` runs on; nothing else may run on it meanwhile.
template <class Stream>
std::optional<std::string> next_message(boost::asio::io_context& io, Stream& ws,
                                        std::chrono::seconds limit) {
  boost::beast::flat_buffer buffer;
  std::optional<boost::beast::error_code> result;
  ws.async_read(buffer, [&](boost::beast::error_code ec, std::size_t) { result = ec; });
  io.restart();
  io.run_for(limit);
  if (!result) {
    ADD_FAILURE() << "neither a message nor the end of the session within " << limit.count()
                  << " s";
    boost::beast::error_code ignored;
    boost::beast::get_lowest_layer(ws).close(ignored);
    io.restart();
    io.run();  // the read ends with the socket
    return std::nullopt;
  }
  if (*result) return std::nullopt;
  return boost::beast::buffers_to_string(buffer.data());
}

struct PlainWsClient {
  boost::asio::io_context io;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{io};
  std::chrono::seconds read_limit{5};

  std::optional<std::string> next() { return next_message(io, ws, read_limit); }
  void send(const std::string& text) { ws.write(boost::asio::buffer(text)); }
};

// A plain client on 127.0.0.1:`port`, upgraded on /api/v1/ws and sending text frames; each of
// its reads waits at most `read_seconds`.
inline std::unique_ptr<PlainWsClient> connect_plain(const std::string& port, int read_seconds) {
  auto client = std::make_unique<PlainWsClient>();
  client->read_limit = std::chrono::seconds(read_seconds);
  boost::asio::ip::tcp::resolver resolver(client->io);
  boost::asio::connect(client->ws.next_layer(), resolver.resolve("127.0.0.1", port));
  client->ws.handshake("127.0.0.1", "/api/v1/ws");
  client->ws.text(true);
  return client;
}

}  // namespace kelpo::hub::realtime::testing
