#pragma once

#include <boost/asio/io_context.hpp>

#include <cstddef>

namespace kelpo::hub {

// How many sockets' states the hub has Asio make at start: more connections than the hub ever
// holds at once on a restaurant's network, a thousand realtime sessions included.
inline constexpr std::size_t kReservedSocketStates = 1024;

// Asio keeps two things it makes as connections arrive for the io_context's life, never giving
// them back to the heap: the state of every socket it has registered (some 170 bytes, on a free
// list of its own) and the locks its strands share (193 of them, made as strands first pick
// one). Made one at a time among a thousand sessions' buffers, each holds a heap page from the
// system long after those sessions closed. Made together before any connection, they sit in a
// few pages of their own and later connections reuse them.
//
// Has `io`'s reactor make `sockets` states and put them on its free list, using one descriptor
// that the reactor never watches (so no socket is opened and no descriptor is held after), and
// makes and drops strands until every lock is likely made. Before the io_context runs; any
// failure (no descriptor to spare) leaves the states to be made as connections arrive.
void reserve_io_states(boost::asio::io_context& io, std::size_t sockets = kReservedSocketStates);

}  // namespace kelpo::hub
