#include "online/frames.hpp"

#include <algorithm>

#include "core/json/read.hpp"
#include "core/json/writer.hpp"

namespace kelpo::online {

using core::json::Json;

namespace {

std::string frame(Json data, std::string_view event) {
  Json out = Json::object();
  out["data"] = std::move(data);
  out["event"] = std::string(event);
  return core::json::to_compact(out);
}

}  // namespace

std::optional<core::online::Frame> read_frame(std::string_view text) {
  auto frame = core::json::read<core::online::Frame>(text);
  if (!frame) return std::nullopt;
  return std::move(*frame);
}

Json frame_payload(const core::online::Frame& frame) {
  if (!frame.data.is_string()) return frame.data;
  auto parsed = core::json::parse(frame.data.as_string());
  if (!parsed) return Json();
  return std::move(*parsed);
}

std::string frame_text(const core::online::Frame& frame) {
  if (frame.data.is_string()) return frame.data.as_string();
  return core::json::to_compact(frame.data);
}

std::optional<std::chrono::seconds> activity_period(const Json& payload) {
  const Json* value = payload.is_object() ? payload.find("activity_timeout") : nullptr;
  if (value == nullptr || value->kind() != Json::Kind::unsigned_integer) return std::nullopt;
  const auto seconds = std::clamp<std::uint64_t>(value->as_unsigned(), 10, 120);
  return std::chrono::seconds(seconds);
}

std::string subscribe_frame(const std::string& auth, const std::string& channel) {
  Json data = Json::object();
  data["auth"] = auth;
  data["channel"] = channel;
  return frame(std::move(data), "pusher:subscribe");
}

std::string ping_frame() { return frame(Json::object(), "pusher:ping"); }
std::string pong_frame() { return frame(Json::object(), "pusher:pong"); }

}  // namespace kelpo::online
