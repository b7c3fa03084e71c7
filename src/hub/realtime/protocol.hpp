#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The messages of the realtime WebSocket and the catch-up rule of a new session.
namespace kelpo::hub::realtime {

inline constexpr std::int64_t kMaxReplay = 1000;

struct Hello {
  std::string token;
  std::optional<std::int64_t> since;
  std::vector<std::string> topics;
  bool operator==(const Hello&) const = default;
};
struct Ping {
  bool operator==(const Ping&) const = default;
};
using ClientMessage = std::variant<Hello, Ping>;

// A text message from a client, or nothing when it is no valid client message: not a JSON
// object, a member given twice, no `type` or one other than "hello" and "ping" (exact case), a
// `token` that is not a string, a `since` that is not an integer in the signed 64-bit range
// (5.0 and "5" are not), `topics` that are null or not an array of strings.
std::optional<ClientMessage> parse_client_message(std::string_view text);

// The server's own messages, compact with members in name order.
std::string welcome_message(std::string_view hub_id, std::int64_t seq);
std::string resync_message(std::string_view reason);  // "gap_too_large" or "lagged"
std::string error_message(std::string_view code);     // "hello_required", "unauthorized", "revoked"
std::string pong_message();

// What a session does right after its welcome, given the hello's `since` and the latest event.
struct CatchUp {
  enum class Action { none, resync, replay };
  Action action = Action::none;
  std::int64_t cursor = 0;  // before any replay
  bool operator==(const CatchUp&) const = default;
};
// No since: nothing, from latest. Since beyond latest, or more than 1000 behind (counted without
// overflow): resync "gap_too_large", from latest. Since equal to latest: nothing. Else replay the
// events after since.
CatchUp decide_catch_up(std::optional<std::int64_t> since, std::int64_t latest);

}  // namespace kelpo::hub::realtime
