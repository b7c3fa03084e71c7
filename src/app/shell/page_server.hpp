#pragma once

#include <string>
#include <string_view>

// How every window host answers a request for an application address: the embedded interface
// file that the serving rule picks, its content type, and for an HTML page the page's content
// security policy with the host's bridge script placed under the page's fresh nonce. Pure apart
// from the nonce; safe from any thread.
namespace kelpo::app::shell {

struct ServedFile {
  std::string path;       // the stored path that answered
  std::string_view mime;  // by the path's extension
  std::string body;       // unpacked
  std::string csp;        // the policy to send; empty for anything but an HTML page
};

// `address` is the request's path (a query, if any, is ignored). The bridge script defines the
// page's `window.kelpo`; it goes first in <head> so every other script can rely on it.
ServedFile serve_file(std::string_view address, std::string_view bridge_script);

}  // namespace kelpo::app::shell
