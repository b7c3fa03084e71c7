#pragma once

#include <expected>
#include <string>
#include <string_view>

// What the app commands ask of the desktop shell's windows. A host with a display implements it
// with native windows; the headless host has none. Called from the shell's main thread only (the
// area window commands run there), so implementations need no lock of their own.
namespace kelpo::app::shell {

// A window of the shell showing a page of the embedded interface. Sizes in logical pixels.
struct WindowSpec {
  std::string label;
  std::string path;  // of the embedded interface, e.g. "area"
  std::string title;
  int width = 1280;
  int height = 800;
  int min_width = 640;
  int min_height = 480;
  bool operator==(const WindowSpec&) const = default;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool has_window(std::string_view label) = 0;
  // Each fails with the shell's error text.
  virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
  virtual std::expected<void, std::string> show(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus(std::string_view label) = 0;
  virtual std::expected<void, std::string> create(const WindowSpec& spec) = 0;
};

// The window host of a machine without a display: no window exists and none can be made.
class NoWindows final : public WindowHost {
 public:
  static constexpr const char* kNoWindows = "this host has no windows: open the page in a browser";
  bool has_window(std::string_view) override { return false; }
  std::expected<void, std::string> unminimize(std::string_view) override { return fail(); }
  std::expected<void, std::string> show(std::string_view) override { return fail(); }
  std::expected<void, std::string> focus(std::string_view) override { return fail(); }
  std::expected<void, std::string> create(const WindowSpec&) override { return fail(); }

 private:
  static std::expected<void, std::string> fail() { return std::unexpected(kNoWindows); }
};

}  // namespace kelpo::app::shell
