#include "hub/net/io_states.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/strand.hpp>

#include <vector>

namespace kelpo::hub {

namespace {

// A strand picks its lock by a hash of its address and a count: 193 locks are all picked, with
// odds of missing one below one in a million, within this many strands.
constexpr int kStrandsToMakeEveryLock = 4096;

void reserve_socket_states(boost::asio::io_context& io, std::size_t count) {
  using Reactor = boost::asio::detail::reactor;
  // epoll refuses a descriptor of /dev/null (it cannot be polled); the reactor then keeps the
  // state it made without watching anything, as it does for a regular file. All are registered
  // before any is freed: a state freed before the next is made would only be reused.
  const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return;
  auto& reactor = boost::asio::use_service<Reactor>(io);
  std::vector<Reactor::per_descriptor_data> states(count, nullptr);
  for (auto& state : states) {
    if (reactor.register_descriptor(descriptor, state) != 0) break;
  }
  for (auto& state : states) {
    reactor.deregister_descriptor(descriptor, state, false);
    reactor.cleanup_descriptor_data(state);
  }
  ::close(descriptor);
}

}  // namespace

void reserve_io_states(boost::asio::io_context& io, std::size_t sockets) {
  for (int i = 0; i < kStrandsToMakeEveryLock; ++i) (void)boost::asio::make_strand(io);
  reserve_socket_states(io, sockets);
}

}  // namespace kelpo::hub
