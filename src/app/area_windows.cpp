#include "app/area_windows.hpp"

namespace kelpo::app::area {

std::string window_label(const std::optional<std::string>& station_id) {
  if (!station_id) return "area-all";
  std::string label = "area-";
  for (char c : *station_id) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (kept) label += c;
  }
  return label;
}

void Handoffs::put(const std::string& label, std::string handoff) {
  std::lock_guard lock(mutex_);
  waiting_.insert_or_assign(label, std::move(handoff));
}

std::optional<std::string> Handoffs::take(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = waiting_.find(label);
  if (found == waiting_.end()) return std::nullopt;
  std::string handoff = std::move(found->second);
  waiting_.erase(found);
  return handoff;
}

std::expected<void, std::string> open_area_window(shell::WindowHost& windows, Handoffs& handoffs,
                                                  const std::optional<std::string>& station_id,
                                                  const std::string& title, std::string handoff) {
  const std::string label = window_label(station_id);
  if (windows.has_window(label)) {
    // A window that will not un-minimise or show is still worth focusing.
    (void)windows.unminimize(label);
    (void)windows.show(label);
    return windows.focus(label);
  }
  handoffs.put(label, std::move(handoff));
  return windows.create({.label = label, .path = "area", .title = title});
}

}  // namespace kelpo::app::area
