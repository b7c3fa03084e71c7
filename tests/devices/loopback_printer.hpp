#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A raw TCP "printer" on 127.0.0.1: accepts connections and records every byte that arrives,
// one entry per connection, until the sender shuts its side down.
namespace kelpo::devices::testing {

class LoopbackPrinter {
 public:
  LoopbackPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::vector<std::uint8_t>> received() {
    std::lock_guard guard(lock_);
    return received_;
  }
  // What has arrived once `count` connections have ended: the sender's job returns when its
  // bytes are written, a moment before this side has read them to the end. Gives up after ten
  // seconds and answers what there is, so the caller's check reports the shortfall.
  std::vector<std::vector<std::uint8_t>> received(std::size_t count) {
    std::unique_lock guard(lock_);
    arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::vector<std::uint8_t> bytes;
      std::uint8_t buffer[4096];
      for (;;) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
      }
      ::close(client);
      {
        std::lock_guard guard(lock_);
        received_.push_back(std::move(bytes));
      }
      arrived_.notify_all();
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::vector<std::uint8_t>> received_;
};

// A port on 127.0.0.1 where nothing listens, for as long as this lives: the socket is bound but
// never listens, so connections are refused and no other socket can take the port meanwhile.
class DeadPort {
 public:
  DeadPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~DeadPort() { ::close(fd_); }
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

}  // namespace kelpo::devices::testing
