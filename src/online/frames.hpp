#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/online/cloud_records.hpp"

// The Pusher protocol's frames as the live channel reads and writes them. Pure functions.
namespace kelpo::online {

// A text message as a frame; none when it is not one (not JSON, no text `event`, a repeated
// member).
std::optional<core::online::Frame> read_frame(std::string_view text);

// The frame's `data` decoded once more: a string's text parsed as JSON (null when it is not
// JSON), any other value as it is.
core::json::Json frame_payload(const core::online::Frame& frame);

// The text the frame's `data` carries: a string's own text (the service's message as it sent
// it), any other value written compactly.
std::string frame_text(const core::online::Frame& frame);

// The activity period a server announces: a non-negative integer `activity_timeout`, clamped
// to 10..120 seconds; none for anything else.
std::optional<std::chrono::seconds> activity_period(const core::json::Json& payload);

// {"data":{"auth":…,"channel":…},"event":"pusher:subscribe"}
std::string subscribe_frame(const std::string& auth, const std::string& channel);
// {"data":{},"event":"pusher:ping"} and "pusher:pong".
std::string ping_frame();
std::string pong_frame();

}  // namespace kelpo::online
