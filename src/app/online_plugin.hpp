#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "hub/plugins/plugin.hpp"
#include "store/store.hpp"

// The plugins the hub carries: the online-ordering link, configured from the environment.
//  - KELPO_ONLINE_URL: the service's base address (the built-in address when unset);
//  - KELPO_ONLINE_EXTRA_CA: a PEM file of certificates trusted besides the system's roots, and
//  - KELPO_ONLINE_CLEARTEXT_CHANNEL=1: the live channel may speak plain ws;
// the last two only for a developer's or a test's own service, each announced on `warn` when
// set. The hub token is sealed with the device's key store (the same key as the device token).
namespace kelpo::app {

hub::plugins::PluginList builtin_plugins(const store::Store& store, const core::Clock& clock,
                                         const std::function<void(std::string_view)>& warn);

}  // namespace kelpo::app
