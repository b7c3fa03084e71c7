#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/dns/message.hpp"

namespace kelpo::hub::mdns::testing {

// A plain DNS client on an ephemeral loopback port: what RFC 6762 calls a legacy querier.
class LegacyClient {
 public:
  LegacyClient() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    timeval tv{0, 300'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~LegacyClient() { ::close(fd_); }

  // Sends the query to 127.0.0.1:port and returns the first answer within the wait, if any.
  std::optional<core::dns::Message> ask(const core::dns::Message& query, std::uint16_t port,
                                        int attempts = 1) {
    auto wire = core::dns::encode(query);
    if (!wire) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < attempts; ++i) {
      ::sendto(fd_, wire->data(), wire->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      char buffer[9000];
      const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got > 0) {
        auto message = core::dns::decode(std::string_view(buffer, static_cast<std::size_t>(got)));
        if (message) return *message;
      }
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
};

// A UDP port that was free a moment ago.
inline std::uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  socklen_t length = sizeof any;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
  ::close(fd);
  return ntohs(any.sin_port);
}

}  // namespace kelpo::hub::mdns::testing
