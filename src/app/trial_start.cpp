#include "app/trial_start.hpp"

#include <spdlog/spdlog.h>

#include <iostream>
#include <thread>

#include "app/app_commands.hpp"
#include "app/hub_controller.hpp"
#include "app/package_info.hpp"
#include "app/role/device_role.hpp"
#include "app/shell/headless_host.hpp"
#include "app/updater/update_module.hpp"
#include "app/updater/updater.hpp"

namespace kelpo::app {

int run_trial_start(const AppOptions& options, std::ostream& out) {
  spdlog::set_level(spdlog::level::warn);
  const auto& identity = package_info();
  if (auto usable = updater::check_settings(updater::built_in_settings()); !usable) {
    std::cerr << "the updater cannot be registered: " << usable.error() << "\n";
    return 1;
  }
  // Read only: the running app has it, and its folders' modes, in hand.
  const role::TokenSeal seal(options.key_file);
  if (auto loaded = role::load(options.data_dir, seal); !loaded) {
    std::cerr << "cannot read device role: " << loaded.error() << "\n";
    return 1;
  }
  HubController controller({options.data_dir, options.key_file, options.lan_port, false});
  AppCommands commands(controller, ShellHooks{[](std::function<void()> work) {
                                                std::thread(std::move(work)).detach();
                                              },
                                              [] {},
                                              {},
                                              nullptr});
  auto host = shell::HeadlessHost::start(commands, 0);
  if (!host) {
    std::cerr << host.error() << "\n";
    return 1;
  }
  out << "kelpo " << identity.version.text() << kTrialStartedSuffix << std::endl;
  return 0;
}

}  // namespace kelpo::app
