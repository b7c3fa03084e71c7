#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "hub/realtime/frame.hpp"

namespace kelpo::hub::realtime {

inline constexpr std::size_t kBroadcastCapacity = 1024;

class Broadcast;

// One subscriber's view of the broadcast: every frame sent after it subscribed, in order. A
// receiver that falls more than the capacity behind loses the oldest frames and learns how many
// on its next receive; it then goes on with the oldest frame still held.
class Receiver {
 public:
  struct Lagged {
    std::uint64_t missed = 0;
  };
  struct Closed {};
  using Item = std::variant<EventFrame, Lagged, Closed>;

  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // The next item, or nothing when no frame is waiting.
  std::optional<Item> try_receive();
  // Called, on the sender's thread, on close and on a send that finds the receiver drained (once
  // per drain, not per frame). Must not block: sessions post to their own executor from it.
  void on_ready(std::function<void()> notify);

 private:
  friend class Broadcast;
  Receiver(std::shared_ptr<Broadcast> channel, std::uint64_t position);

  std::shared_ptr<Broadcast> channel_;
  std::uint64_t position_;  // index of the next frame this receiver takes
};

// A bounded multi-receiver channel of frames. Sending never waits for receivers: the channel
// keeps at most the newest `capacity` frames and each receiver its own position in them. A frame
// every receiver has taken is let go at the next send, and every frame once the last receiver
// is gone, so what the channel holds follows its slowest receiver and not the last burst.
class Broadcast : public std::enable_shared_from_this<Broadcast> {
 public:
  static std::shared_ptr<Broadcast> create(std::size_t capacity = kBroadcastCapacity);

  std::unique_ptr<Receiver> subscribe();
  // False (and the frame dropped) when no receiver exists.
  bool send(EventFrame frame);
  // Receivers get Closed once they have taken what is left.
  void close();
  std::size_t receiver_count() const;

 private:
  friend class Receiver;
  explicit Broadcast(std::size_t capacity) : capacity_(capacity) {}
  // Lets go of the frames before `index` (those held only). Under the mutex.
  void drop_front_until(std::uint64_t index);

  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<EventFrame> frames_;
  std::uint64_t first_index_ = 0;  // index of frames_.front()
  bool closed_ = false;
  std::map<Receiver*, std::function<void()>> receivers_;
};

}  // namespace kelpo::hub::realtime
