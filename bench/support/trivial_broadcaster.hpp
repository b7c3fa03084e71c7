#pragma once

// The ceiling for the hub's realtime figures: a Boost.Beast WebSocket server on loopback that
// takes a session's first message as its hello, answers it with a fixed welcome, and from then
// on writes every frame it is handed to every open session, doing nothing else.

#include <cstdint>
#include <memory>
#include <string>

namespace kelpo::bench {

class TrivialBroadcaster {
 public:
  // Listens on 127.0.0.1 (a free port) with `threads` threads running the io_context.
  TrivialBroadcaster(int threads, std::string welcome);
  ~TrivialBroadcaster();  // stops and joins
  TrivialBroadcaster(const TrivialBroadcaster&) = delete;
  TrivialBroadcaster& operator=(const TrivialBroadcaster&) = delete;
  std::uint16_t port() const;

  // Queues `frame` behind what each session has still to write, and returns at once. Any thread.
  void broadcast(std::string frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpo::bench
