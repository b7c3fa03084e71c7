#pragma once

#include "hub/plugins/plugin_error.hpp"
#include "online/error.hpp"

namespace kelpo::online {

// The hub's form of a link failure, kind for kind, with the same display text. A report the
// service refused as such is permanent, so the plugin host gives up on it after its tries
// instead of holding every later event behind it.
hub::plugins::PluginError to_plugin_error(const Error& error);

}  // namespace kelpo::online
