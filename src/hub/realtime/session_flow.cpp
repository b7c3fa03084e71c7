#include "hub/realtime/session_flow.hpp"

namespace kelpo::hub::realtime {

SessionFlow::SessionFlow(SessionScope scope, std::optional<std::string> device_id)
    : scope_(std::move(scope)), device_id_(std::move(device_id)) {}

CatchUp SessionFlow::begin(std::optional<std::int64_t> since, std::int64_t latest) {
  const CatchUp decision = decide_catch_up(since, latest);
  cursor_ = decision.cursor;
  return decision;
}

std::vector<std::shared_ptr<const std::string>> SessionFlow::replay(
    const std::vector<store::Event>& rows) {
  std::vector<std::shared_ptr<const std::string>> texts;
  for (const auto& row : rows) {
    if (row.seq <= cursor_) continue;
    if (auto text = scope_frame(scope_, event_frame(row))) texts.push_back(std::move(*text));
    cursor_ = row.seq;
  }
  return texts;
}

SessionFlow::Step SessionFlow::live(const Receiver::Item& item) {
  if (std::holds_alternative<Receiver::Closed>(item)) return {nullptr, true};
  if (std::holds_alternative<Receiver::Lagged>(item)) {
    // Frames were lost: the device must reload; the cursor stays and the session goes on.
    return {std::make_shared<const std::string>(resync_message("lagged")), false};
  }
  const auto& frame = std::get<EventFrame>(item);
  if (frame.seq <= cursor_) return {};  // replayed already, or older than the welcome
  cursor_ = frame.seq;
  if (frame.type == "device.revoked" && device_id_ && frame.entity_id == *device_id_) {
    return {std::make_shared<const std::string>(error_message("revoked")), true};
  }
  if (auto text = scope_frame(scope_, frame)) return {std::move(*text), false};
  return {};
}

}  // namespace kelpo::hub::realtime
