#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/realtime/broadcast.hpp"
#include "hub/realtime/protocol.hpp"
#include "hub/realtime/scope.hpp"
#include "store/events.hpp"

// The steps of one realtime session after its hello was accepted, without the socket: the
// catch-up, the replay and the handling of each broadcast item. The WebSocket session feeds it
// and sends what it answers.
namespace kelpo::hub::realtime {

class SessionFlow {
 public:
  // `device_id`: the paired device of the session; none for the hub's own interface.
  SessionFlow(SessionScope scope, std::optional<std::string> device_id);

  // Decides the catch-up for the hello's `since` against `latest` and sets the cursor.
  CatchUp begin(std::optional<std::int64_t> since, std::int64_t latest);

  // The texts of the replayed rows, in order; the cursor moves past every row, sent or not.
  std::vector<std::shared_ptr<const std::string>> replay(const std::vector<store::Event>& rows);

  // One broadcast item of the live loop.
  struct Step {
    std::shared_ptr<const std::string> send;  // null: nothing to send
    bool end = false;                         // the session ends after `send`
  };
  Step live(const Receiver::Item& item);

  std::int64_t cursor() const { return cursor_; }
  const std::optional<std::string>& device_id() const { return device_id_; }

 private:
  SessionScope scope_;
  std::optional<std::string> device_id_;
  std::int64_t cursor_ = 0;
};

}  // namespace kelpo::hub::realtime
