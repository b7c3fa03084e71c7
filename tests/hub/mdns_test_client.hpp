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

// A UDP port held for one test, so no other socket can take it between its choice and the
// responder's bind (a port merely found free was once taken by a parallel test meanwhile). It is
// bound on 127.0.0.2 with nothing shared, so the kernel hands the port to no other socket, then
// marked reusable, so the responder, which binds every address with SO_REUSEADDR, still can;
// queries sent to 127.0.0.1 reach the responder alone. Released when dropped.
class UdpPortLease {
 public:
  UdpPortLease() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in held{};
    held.sin_family = AF_INET;
    held.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&held), sizeof held) != 0) return;
    socklen_t length = sizeof held;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&held), &length) != 0) return;
    const int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return;
    port_ = ntohs(held.sin_port);
  }
  ~UdpPortLease() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpPortLease(const UdpPortLease&) = delete;
  UdpPortLease& operator=(const UdpPortLease&) = delete;

  // The held port; 0 when none could be held.
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace kelpo::hub::mdns::testing
