#pragma once

#include <string_view>

namespace kelpo::core {

// Names the calling thread as `ps -L`, `top -H`, perf and a core dump show it, so that a trace of
// the hub reads by role (request pool, checkpointer, printers) instead of by thread id. Linux keeps
// 15 bytes of a name: longer ones are cut there. Never fails the caller.
void name_this_thread(std::string_view name);

}  // namespace kelpo::core
