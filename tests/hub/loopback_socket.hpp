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

// From the loopback address `source` ("127.0.0.2", say) when given, as another host would.
inline LoopbackSocket connect_loopback(std::uint16_t port, const char* source = nullptr) {
  LoopbackSocket socket;
  socket.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (source != nullptr) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return socket;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socket.connected = ::connect(socket.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  return socket;
}

}  // namespace kelpo::hub::testing
