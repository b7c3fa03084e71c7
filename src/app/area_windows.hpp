#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/window_host.hpp"

// Extra windows per work area. The page that opens one hands the new window's page a text (the
// hand-off) that the program keeps, unread, until that window takes it once.
namespace kelpo::app::area {

// "area-" + the station id with every character other than ASCII letters, digits, "-" and "_"
// dropped; "area-all" without a station id.
std::string window_label(const std::optional<std::string>& station_id);

// Hand-offs waiting for their window, one per label. Thread-safe; the lock is held only to put
// or take one entry.
class Handoffs {
 public:
  void put(const std::string& label, std::string handoff);
  std::optional<std::string> take(const std::string& label);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> waiting_;
};

// Brings the label's window forward (un-minimise and show, failures ignored; a failed focus is
// the answer) and drops `handoff`; or stores the hand-off and creates the window at "area",
// 1280×800, at least 640×480. Fails with the shell's error text; a failed creation keeps the
// hand-off stored.
std::expected<void, std::string> open_area_window(shell::WindowHost& windows, Handoffs& handoffs,
                                                  const std::optional<std::string>& station_id,
                                                  const std::string& title, std::string handoff);

}  // namespace kelpo::app::area
