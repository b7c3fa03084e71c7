#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "app/app_commands.hpp"
#include "app/shell/command_bridge.hpp"

namespace kelpo::app::shell {

// The window host for machines without a display: serves the embedded interface and the command
// bridge over plain HTTP on 127.0.0.1, for a browser on the same machine.
//
//   GET  <path>            the interface file chosen by the serving rule
//   POST /__bridge/<name>  one command call; the body is the arguments object; answers 200 with
//                          the success JSON or 400 with the failure JSON
//
// Requests whose Host is not this listener's own address, and commands whose Origin is not this
// listener's own origin, are refused ("Command <name> not allowed by ACL", 403): a page of any
// other site cannot reach the commands through the user's browser. Calls run with the window
// label "main". The shell modules the interface may call are `modules` (the app's own, such as
// the updater), then `AppModule` (a host without windows of its own) and `RecordedModules`.
// Owns its threads; destruction stops accepting and joins them.
class HeadlessHost {
 public:
  static std::expected<std::unique_ptr<HeadlessHost>, std::string> start(
      AppCommands& commands, std::uint16_t port = 0, std::vector<ShellModule> modules = {});
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // "http://127.0.0.1:<port>/"
  std::string url() const;
  std::uint16_t port() const;

  struct Impl;

 private:
  explicit HeadlessHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpo::app::shell
