#include "hub/net/io_states.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <vector>

namespace kelpo::hub {
namespace {

namespace asio = boost::asio;

long heap_in_use() { return static_cast<long>(mallinfo2().uordblks); }

// What Asio keeps for good of a round of sockets, all open at once and then closed, and of
// strands made and dropped: the heap in use after the round, less before it.
long kept_by_a_round(asio::io_context& io, std::size_t sockets) {
  const long before = heap_in_use();
  {
    std::vector<asio::ip::tcp::socket> open;
    open.reserve(sockets);
    for (std::size_t i = 0; i < sockets; ++i) {
      asio::ip::tcp::socket socket(io);
      socket.open(asio::ip::tcp::v4());
      open.push_back(std::move(socket));
    }
  }
  for (int i = 0; i < 4096; ++i) (void)asio::make_strand(io);
  return heap_in_use() - before;
}

// Made ahead, the sockets' states and the strands' locks are what later sockets and strands
// use: a round after the reservation keeps nothing, where the same round on a fresh context
// keeps a state per socket (some 170 bytes each) and the locks.
TEST(IoStates, AfterTheReservationSocketsAndStrandsKeepNothingOnTheHeap) {
  constexpr std::size_t kSockets = 64;
  struct Case {
    bool reserved;
    long at_least;
    long below;
  };
  for (const Case c : {Case{true, -1024, 1024}, Case{false, kSockets * 100, 1L << 30}}) {
    asio::io_context io;
    (void)kept_by_a_round(io, 1);  // the context's services are made on first use
    if (c.reserved) reserve_io_states(io, kSockets);
    const long kept = kept_by_a_round(io, kSockets);
    EXPECT_GE(kept, c.at_least) << "reserved " << c.reserved;
    EXPECT_LT(kept, c.below) << "reserved " << c.reserved;
  }
}

}  // namespace
}  // namespace kelpo::hub
