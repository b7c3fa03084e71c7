#pragma once

// The ceiling for the hub's HTTP figures: a Boost.Beast coroutine server on loopback that answers
// every request at once with a fixed small JSON body, doing nothing else.

#include <cstdint>
#include <memory>

namespace kelpo::bench {

class TrivialServer {
 public:
  // Listens on 127.0.0.1 (a free port) with `threads` threads running the io_context.
  explicit TrivialServer(int threads);
  ~TrivialServer();  // stops and joins
  TrivialServer(const TrivialServer&) = delete;
  TrivialServer& operator=(const TrivialServer&) = delete;
  std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpo::bench
