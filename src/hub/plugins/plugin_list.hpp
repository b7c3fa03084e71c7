#pragma once

#include <memory>
#include <vector>

namespace kelpo::hub::plugins {

class Plugin;

// The hub's plugins in the order the host visits them. Built once before the hub starts and
// never changed while it runs, so it is read without a lock.
using PluginList = std::vector<std::shared_ptr<Plugin>>;

}  // namespace kelpo::hub::plugins
