#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The relay's decisions that need no socket: which requests it bridges, which need the local
// token, how the token is checked, and how a realtime hello is vetted and rewritten.
namespace kelpo::client::relay {

// The largest body the hub takes on any route (a product photo); the relay holds a body in
// memory to send it twice, so it refuses larger ones (413, with the hub's own code and text)
// instead of buffering without limit.
inline constexpr std::size_t kMaxBodyBytes = 15'728'640;

// The target without its query.
std::string_view path_of(std::string_view target);

// A path of 3 or more characters ending in "/ws" with an `Upgrade` header that is "websocket"
// in any letter case.
bool is_socket_request(std::string_view path, std::string_view upgrade);

// OPTIONS, and exactly "/api/v1/health" or "/api/v1/openapi.json", need no local token.
bool exempt_from_token(std::string_view method, std::string_view path);

// "Bearer " (exactly so) and then the local token, compared in constant time. The header must be
// visible ASCII (a tab allowed).
bool authorization_matches(std::string_view header, std::string_view local_token);

// A route whose answer may wait for printers (a kitchen send, a receipt, a test page, the drawer,
// a printer probe): its answer head is given longer than the rest.
bool may_print(std::string_view method, std::string_view path);

// The relay's own answers for a request it could not carry: 503 `hub_unreachable`, 502
// `hub_certificate_changed`, and 502 `hub_protocol` for a hub whose bytes are not an HTTP answer
// (endless interim answers, a head past its bound).
inline constexpr std::string_view kUnreachableMessage = "Can't reach the main POS. Retrying\u2026";
inline constexpr std::string_view kCertificateChangedMessage =
    "The main POS presented a different certificate. Pair this device again.";
inline constexpr std::string_view kUnreadableAnswerMessage =
    "The main POS sent an answer this device can't read.";
// 503 `relay_busy`: the body waited its bound for room among the bodies already held.
inline constexpr std::string_view kBusyMessage =
    "This device is busy sending other uploads to the main POS. Try again in a moment.";

// The relay's own error body: {"error":{"code":…,"message":…}}.
std::string error_body(std::string_view code, std::string_view message);

// The first message of a realtime socket, judged.
struct HelloVerdict {
  enum class Kind { not_json, unauthorized, accepted };
  Kind kind = Kind::not_json;
  std::string rewritten;  // accepted: the hello with the device token, compact, keys sorted
};
HelloVerdict check_hello(std::string_view text, std::string_view local_token,
                         std::string_view device_token);

// What the bridge sends for a hello it refuses.
inline constexpr std::string_view kUnauthorizedMessage =
    R"({"type":"error","code":"unauthorized"})";

}  // namespace kelpo::client::relay
