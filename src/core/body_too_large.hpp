#pragma once

#include <string_view>

// The answer to a request whose body is larger than the receiver takes (413): the same code and
// text from the hub and from a terminal's relay in front of it, so the interface meets one answer
// whichever refused the body.
namespace kelpo::core {

inline constexpr std::string_view kBodyTooLargeCode = "payload_too_large";
inline constexpr std::string_view kBodyTooLargeMessage = "Request body is too large";

}  // namespace kelpo::core
