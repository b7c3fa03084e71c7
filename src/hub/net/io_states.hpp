#pragma once

#include <boost/asio/io_context.hpp>

#include <cstddef>

namespace kelpo::hub {

// How many sockets' states the hub has Asio make at start: more connections than the hub ever
// holds at once on a restaurant's network, a thousand realtime sessions included.
inline constexpr std::size_t kReservedSocketStates = 1024;

// Asio keeps the state it makes for each socket it registers (some 170 bytes) on a free list of
// its own for the io_context's life: it never goes back to the heap. Made one at a time as
// connections arrive, a thousand of them lie scattered among the sessions' buffers, and each
// holds a heap page from the system long after those sessions closed. Made together before any
// connection, they sit in a few pages of their own and every later connection reuses one. Opens
// and closes up to `count` sockets on `io`, fewer when the system refuses one; before the
// io_context runs.
void reserve_socket_states(boost::asio::io_context& io, std::size_t count = kReservedSocketStates);

}  // namespace kelpo::hub
