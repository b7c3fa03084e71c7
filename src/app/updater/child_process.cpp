#include "app/updater/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace kelpo::app::updater {

namespace {

void place(posix_spawn_file_actions_t& actions, int from, int to, int null_flags) {
  if (from == kInherit) return;
  if (from == kNull) {
    posix_spawn_file_actions_addopen(&actions, to, "/dev/null", null_flags, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, from, to);
  }
}

}  // namespace

std::expected<pid_t, int> spawn_child(const std::vector<std::string>& args,
                                      const ChildDescriptors& fds, bool own_group,
                                      char* const* environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  place(actions, fds.in, 0, O_RDONLY);
  place(actions, fds.out, 1, O_WRONLY);
  place(actions, fds.err, 2, O_WRONLY);
  if (fds.extra != kNull) posix_spawn_file_actions_adddup2(&actions, fds.extra, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int failed = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(),
                                   environment ? environment : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::unexpected(failed);
  return child;
}

}  // namespace kelpo::app::updater
