#include "hub/net/io_states.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <vector>

namespace kelpo::hub {

namespace {

// A strand picks its lock by a hash of its address and a count: 193 locks are all picked, with
// odds of missing one below one in a million, within this many strands.
constexpr int kStrandsToMakeEveryLock = 4096;

}  // namespace

void reserve_io_states(boost::asio::io_context& io, std::size_t sockets) {
  using boost::asio::ip::tcp;
  for (int i = 0; i < kStrandsToMakeEveryLock; ++i) (void)boost::asio::make_strand(io);
  // All open at once: a state closed before the next opens would only be reused.
  std::vector<tcp::socket> open;
  open.reserve(sockets);
  for (std::size_t i = 0; i < sockets; ++i) {
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.open(tcp::v4(), ec);
    if (ec) return;  // out of descriptors: the states made so far are reserved all the same
    open.push_back(std::move(socket));
  }
}

}  // namespace kelpo::hub
