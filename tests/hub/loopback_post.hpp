#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub/loopback_socket.hpp"

namespace kelpo::hub::testing {

struct LoopbackAnswer {
  int status = 0;
  bool replayed = false;  // carries "Idempotent-Replayed: true"
  std::string body;
};

// Sends `request` whole on a new connection to a hub's loopback listener and reads the answer to
// the connection's end; nullopt when no connection could be made (a test failure).
inline std::optional<std::string> exchange_on_loopback(std::uint16_t port,
                                                       const std::string& request) {
  auto socket = connect_loopback(port);
  if (!socket.connected) {
    ::close(socket.fd);
    ADD_FAILURE() << "cannot connect to port " << port;
    return std::nullopt;
  }
  EXPECT_EQ(::send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(socket.fd, buffer, sizeof buffer, 0)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(socket.fd);
  return text;
}

// One POST of a JSON body under /api/v1 to a hub's loopback listener as its own interface (the
// local `token`), with an idempotency key and any further header fields, read to the end. A
// connection refused or an answer that is not HTTP is a test failure.
inline LoopbackAnswer post_on_loopback(
    std::uint16_t port, const std::string& token, const std::string& path, const std::string& key,
    const std::string& body, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  LoopbackAnswer answer;
  std::string request =
      "POST /api/v1" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Authorization: Bearer " +
      token + "\r\nIdempotency-Key: " + key +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n";
  for (const auto& [name, value] : fields) request += name + ": " + value + "\r\n";
  request += "\r\n" + body;
  const auto answered = exchange_on_loopback(port, request);
  if (!answered) return answer;
  const std::string& text = *answered;
  const auto head_end = text.find("\r\n\r\n");
  if (text.size() < 12 || head_end == std::string::npos) {
    ADD_FAILURE() << "no HTTP answer: " << text;
    return answer;
  }
  answer.status = std::stoi(text.substr(9, 3));
  std::string head = text.substr(0, head_end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  answer.replayed = head.find("\r\nidempotent-replayed: true") != std::string::npos;
  answer.body = text.substr(head_end + 4);
  return answer;
}

}  // namespace kelpo::hub::testing
