#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/window_host.hpp"

// What the shell knows about the application before any window opens: its main window and the
// content security policy of its pages (its identity is the package information,
// app/package_info.hpp). Fixed at build time; constants only.
namespace kelpo::app::shell {

// The main window: "main" at "index.html", 1280×800, at least 1024×700, centred, painted in the
// brand colour (e8452c) before the page.
struct MainWindow {
  std::string_view label = "main";
  std::string_view url = "index.html";
  std::string_view title = "kelpo";
  double width = 1280, height = 800;
  double min_width = 1024, min_height = 700;
  bool center = true;
  std::array<unsigned char, 4> background{232, 69, 44, 255};
};
inline constexpr MainWindow kMainWindow{};

struct CspDirective {
  std::string_view name;
  std::string_view sources;
};

// The seven directives in the order the configuration lists them. There is no "script-src":
// scripts fall under "default-src" until a page is served.
inline constexpr std::array<CspDirective, 7> kCsp = {{
    {"base-uri", "'self'"},
    {"connect-src", "ipc: http://ipc.localhost http://127.0.0.1:* ws://127.0.0.1:*"},
    {"default-src", "'self' customprotocol: asset:"},
    {"font-src", "'self'"},
    {"img-src", "'self' asset: http://asset.localhost blob: data:"},
    {"object-src", "'none'"},
    {"style-src", "'self' 'unsafe-inline'"},
}};

// The configured policy as one header value: "name sources" joined by "; ".
std::string csp_text();

// The policy sent with a page of the embedded interface: the configured one plus a
// "script-src" holding default-src's sources, the page's script hashes and the nonce, so inline
// scripts run only when hashed or carrying the nonce — never by 'unsafe-inline'.
std::string page_csp(std::span<const std::string_view> script_hashes, std::string_view nonce);

// A fresh nonce for one served page: 16 random bytes in Base64.
std::string new_nonce();

}  // namespace kelpo::app::shell
