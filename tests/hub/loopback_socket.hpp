#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace kelpo::hub::testing {

// A blocking TCP socket to 127.0.0.1:`port`. The socket is open whether or not the connect
// worked (`connected` tells); the caller owns `fd` and closes it.
struct LoopbackSocket {
  int fd = -1;
  bool connected = false;
};

inline LoopbackSocket connect_loopback(std::uint16_t port) {
  LoopbackSocket socket;
  socket.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socket.connected = ::connect(socket.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  return socket;
}

}  // namespace kelpo::hub::testing
