#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/shell/native_host.hpp"

// The native windows of a Linux desktop: GTK windows holding WebKitGTK web views. Only this
// library sees the toolkit's headers.
namespace kelpo::app::shell {

// Starts GTK on a thread of its own. Fails with the reason when neither DISPLAY nor
// WAYLAND_DISPLAY is set or the toolkit cannot open the display; nothing is left running then.
//
// Pages come from the custom scheme kelpo://app/, served from the embedded interface by the same
// serving rule, content types and content security policy as the headless host; each page's
// `window.kelpo.invoke(name, args)` posts to a script message handler that answers through the
// one command bridge, with the calling window's label and a local origin only while the window
// shows a page of that scheme.
std::expected<std::unique_ptr<NativeHost>, std::string> start_gtk_host(NativeHooks hooks);

}  // namespace kelpo::app::shell
