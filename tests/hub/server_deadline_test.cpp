#include "hub/net/server_deadline.hpp"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::hub {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// What the deadline's owner does to it before the read starts, and whether the client sends a
// byte a while after (long past the shortest limit set).
struct DeadlineCase {
  std::string name;
  std::function<void(Deadline&)> set;
  bool client_sends;
  bool read_fails;
};

// A read waits on a loopback connection under the deadline: a limit that passed closes the
// socket and the read fails; a limit moved on, or lifted, leaves the read to the client's byte.
TEST(ServerDeadline, APassedLimitEndsTheWaitAndAMovedOrLiftedOneDoesNot) {
  const std::vector<DeadlineCase> cases = {
      {"a passed limit", [](Deadline& d) { d.after(50ms); }, false, true},
      {"a limit moved on",
       [](Deadline& d) {
         d.after(50ms);
         d.after(30s);
       },
       true, false},
      {"a limit lifted",
       [](Deadline& d) {
         d.after(50ms);
         d.never();
       },
       true, false},
      {"a shorter limit after a longer one",
       [](Deadline& d) {
         d.after(30s);
         d.after(50ms);
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    boost::beast::tcp_stream server(acceptor.accept());
    Deadline deadline(server);
    c.set(deadline);

    std::optional<boost::system::error_code> read;
    std::array<char, 1> byte{};
    server.async_read_some(asio::buffer(byte), [&](boost::system::error_code ec, std::size_t) {
      read = ec;
      io.stop();
    });
    asio::steady_timer send(io, 400ms);
    if (c.client_sends) {
      send.async_wait(
          [&](boost::system::error_code) { asio::write(client, asio::buffer("x", 1)); });
    }
    // Only a guard against a read that never ends: the limits above are far shorter.
    asio::steady_timer guard(io, 20s);
    guard.async_wait([&](boost::system::error_code) { io.stop(); });
    io.run();

    ASSERT_TRUE(read.has_value()) << "the read never ended";
    EXPECT_EQ(static_cast<bool>(*read), c.read_fails) << read->message();
    if (c.read_fails) {
      EXPECT_FALSE(server.socket().is_open());
    }
  }
}

}  // namespace
}  // namespace kelpo::hub
