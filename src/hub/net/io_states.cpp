#include "hub/net/socket_states.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <vector>

namespace kelpo::hub {

void reserve_socket_states(boost::asio::io_context& io, std::size_t count) {
  using boost::asio::ip::tcp;
  // All open at once: a state closed before the next opens would only be reused.
  std::vector<tcp::socket> sockets;
  sockets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.open(tcp::v4(), ec);
    if (ec) return;  // out of descriptors: the states made so far are reserved all the same
    sockets.push_back(std::move(socket));
  }
}

}  // namespace kelpo::hub
