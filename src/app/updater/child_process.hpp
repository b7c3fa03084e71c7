#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

// How the updater starts every process of its own: the trial runner, the program a trial runs
// and the watch over a new program's first start. One place, so that what every child must start
// with is set once.
namespace kelpo::app::updater {

// This app's own running program, which runs the updater's helpers (`kelpo update-trial`,
// `kelpo update-watch`).
inline constexpr const char* kOwnProgram = "/proc/self/exe";

// What a child's standard descriptors are: kNull opens /dev/null, kInherit keeps the parent's,
// any other value is dup'ed onto the child's descriptor. `extra` becomes the child's descriptor 3
// (none when kNull).
inline constexpr int kNull = -1;
inline constexpr int kInherit = -2;
struct ChildDescriptors {
  int in = kNull;
  int out = kNull;
  int err = kNull;
  int extra = kNull;
};

// Starts `args[0]` with `args` (`args[0]` is also its argv[0]) and `environment` (none: this
// process's). `own_group`: in a process group of its own, which the caller may end whole. Fails
// with the errno of the start.
std::expected<pid_t, int> spawn_child(const std::vector<std::string>& args,
                                      const ChildDescriptors& fds, bool own_group,
                                      char* const* environment = nullptr);

}  // namespace kelpo::app::updater
