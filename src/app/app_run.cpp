#include "app/app_run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include <csignal>
#include <memory>
#include <ostream>
#include <thread>

#include <stdexcept>

#include "app/app_commands.hpp"
#include "app/app_log.hpp"
#include "app/hub_controller.hpp"
#include "app/interface_address.hpp"
#include "app/package_info.hpp"
#include "app/panic_hook.hpp"
#include "app/shell/headless_host.hpp"
#include "app/stop_signals.hpp"
#include "app/updater/child_process.hpp"
#include "app/updater/first_start_report.hpp"
#include "app/updater/program_file.hpp"
#include "app/updater/start_watch.hpp"
#include "app/updater/update_module.hpp"
#include "core/log.hpp"

namespace kelpo::app {

namespace {

// How long a stop waits for the window to close before it goes on without it.
constexpr std::chrono::milliseconds kWindowCloseBound{10'000};
// How long a stop waits for a terminal's relay to finish what it was serving.
constexpr std::chrono::milliseconds kRelayEndBound{5'000};

// Destroys the native host (its windows, then the toolkit's thread) on a thread of its own,
// waiting at most `bound`: the web engine can wedge while it tears down a page that is still
// starting, and a stop must still reach the hub. False when the host is still closing; its
// thread is then left to the process's end.
bool close_within(std::unique_ptr<shell::NativeHost>& native, std::chrono::milliseconds bound) {
  if (!native) return true;
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  std::thread closer([host = std::move(native), closed]() mutable {
    host.reset();
    closed->set_value();
  });
  if (done.wait_for(bound) != std::future_status::ready) {
    closer.detach();
    return false;
  }
  closer.join();
  return true;
}

// The restart replaces this process image; without this every socket (the interface's listener,
// the bridge call being answered, the relay) would live on in the new image unseen, keeping
// ports taken and the caller's connection open for good.
void close_on_exec_all() {
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
      const int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(fds);
  }
}

std::shared_ptr<spdlog::logger> app_log() { return core::log::logger("kelpo_lib"); }

// A thread that dies of an exception leaves its line in the app's log before the usual report.
// The logger is made before the hook is installed, so two dying threads never race to make it.
void log_panic(std::string_view line) {
  if (auto log = spdlog::get("kelpo_lib")) {
    log->error("{}", line);
    log->flush();
  }
}

// The headless host on the port asked for, else on the one kept from an earlier start, else on a
// new one, which is kept: the page, and the browser's storage for its address, stay across a
// restart. A kept port another program holds now moves the page to a new port, kept instead.
std::expected<std::unique_ptr<shell::HeadlessHost>, std::string> start_headless(
    AppCommands& commands, const AppOptions& options,
    const std::vector<shell::ShellModule>& modules) {
  if (options.interface_port)
    return shell::HeadlessHost::start(commands, *options.interface_port, modules);
  if (const auto kept = remembered_interface_port(options.data_dir)) {
    auto host = shell::HeadlessHost::start(commands, *kept, modules);
    if (host) return host;
    app_log()->warn("the interface's port {} cannot be had ({}): the page moves to a new address",
                    *kept, host.error());
  }
  auto host = shell::HeadlessHost::start(commands, 0, modules);
  if (!host) return host;
  std::error_code ec;
  std::filesystem::create_directories(options.data_dir, ec);
  if (auto kept = remember_interface_port(options.data_dir, (*host)->port()); !kept) {
    app_log()->warn("the interface's address is not kept for the next start: {}", kept.error());
  }
  return host;
}

bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value && *value) return true;
  }
  return false;
}

}  // namespace

int run_app(const AppOptions& options, char** argv, std::ostream& out) {
  // First, before any thread starts: a stop signal is taken by the wait below wherever it lands,
  // and every process the app starts (the toolkit's helpers, an update's trial) begins with
  // nothing blocked, so that a stop signal ends it.
  StopSignals stop_signals;
  // Before any thread: it takes its descriptor out of the environment.
  const auto first_start = std::make_shared<updater::FirstStartReport>();
  // The identity is read before any window opens: a version text that does not parse stops here.
  package_info();
  // Information lines ("first launch: …") are kept off the output; warnings and errors stay.
  spdlog::set_level(spdlog::level::warn);
  // Every record written reaches the file at once: the line before a crash is the one wanted.
  spdlog::flush_on(spdlog::level::warn);
  auto logged = log_to_file(options.log_dir);
  const auto log = app_log();
  if (!logged) log->warn("no log file: {}", logged.error());
  install_panic_hook(log_panic);

  // The role record decides what the new process runs. The program's path, not
  // /proc/self/exe: after an update that names the old, replaced image.
  const auto program = updater::running_program();
  const auto restart = [argv, program] {
    close_on_exec_all();
    ::execv(program.empty() ? "/proc/self/exe" : program.c_str(), argv);
    // The program file does not run: the one an update replaced, when it is kept, goes back.
    if (!program.empty() && updater::restore_previous_program(program)) {
      ::execv(program.c_str(), argv);
    }
    std::_Exit(1);
  };
  std::vector<std::string> start_arguments;
  for (char** arg = argv + 1; *arg != nullptr; ++arg) start_arguments.emplace_back(*arg);
  // Into an installed update: its first start is watched, and a start that fails has the
  // previous program put back by the watch, so this image only ends when the new one fails.
  const auto restart_into_update =
      [argv, program,
       start_arguments](HubController& controller) -> std::expected<void, std::string> {
    if (program.empty()) return std::unexpected(std::string("the program's file is not known"));
    auto watch = updater::watch_first_start(updater::kOwnProgram, program, start_arguments);
    if (!watch) return std::unexpected(watch.error());
    controller.stop();
    close_on_exec_all();
    ::fcntl(watch->get(), F_SETFD, 0);
    std::vector<std::string> environment_text{std::string(updater::kWatchEnvironment) + "=" +
                                              std::to_string(watch->get())};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!std::string_view(*entry).starts_with(std::string(updater::kWatchEnvironment) + "=")) {
        environment_text.emplace_back(*entry);
      }
    }
    std::vector<char*> environment;
    for (auto& entry : environment_text) environment.push_back(entry.data());
    environment.push_back(nullptr);
    ::execve(program.c_str(), argv, environment.data());
    std::_Exit(1);
  };

  HubController controller(
      {options.data_dir, options.key_file, options.lan_port, options.announce});

  // The updater is registered before any role starts: without it the start is abandoned.
  auto update_settings = updater::built_in_settings();
  if (auto usable = updater::check_settings(update_settings); !usable) {
    throw std::runtime_error("the updater cannot be registered: " + usable.error());
  }
  updater::UpdateModule updates(
      std::move(update_settings), package_info().version.text(),
      {program,
       [&controller, restart_into_update] { return restart_into_update(controller); },
       {},
       {},
       start_arguments});
  std::vector<shell::ShellModule> app_modules{
      [&updates](const CommandCall& call, const Reply& reply) {
        return updates.invoke(call, reply);
      }};

  std::thread([&controller, first_start] {
    controller.boot_at_start();
    const auto outcome = controller.outcome();
    first_start->booted(outcome.kind == BootOutcome::Kind::failed
                            ? std::optional<std::string>(outcome.error)
                            : std::nullopt);
  }).detach();

  std::unique_ptr<shell::NativeHost> native;
  if (!options.headless && options.native) {
    auto started = options.native(shell::NativeHooks{
        [&controller, restart] {
          controller.stop();
          restart();
        },
        // The last window closed: end as a stop signal ends, on the waiting thread.
        [] { ::kill(::getpid(), SIGTERM); }});
    if (started) {
      native = std::move(*started);
    } else if (display_named()) {
      spdlog::warn("no native window ({}): serving the interface for a browser", started.error());
    }
  }

  AppCommands commands(controller, ShellHooks{[](std::function<void()> work) {
                                                std::thread(std::move(work)).detach();
                                              },
                                              restart,
                                              {},
                                              native ? native->windows() : nullptr});

  std::unique_ptr<shell::HeadlessHost> headless;
  if (native) {
    native->open_main(commands, app_modules);
  } else {
    auto host = start_headless(commands, options, app_modules);
    if (!host) {
      spdlog::error("{}", host.error());
      return 1;
    }
    headless = std::move(*host);
    out << "interface on " << headless->url() << std::endl;
  }
  first_start->interface_up();

  stop_signals.wait();
  first_start->stopping();
  // Endpoint calls still waiting for a boot are answered first: the hosts' teardown waits for
  // every call in flight to be answered. Then the windows and the listener go, so no command
  // reaches a stopping role.
  controller.end_boot_waits();
  // A running update is dropped first: a call waiting on it would hold the hosts' teardown.
  updates.stop();
  const bool window_closed = close_within(native, kWindowCloseBound);
  if (!window_closed) {
    spdlog::warn("the window did not close within {} s; the app stops without it",
                 std::chrono::duration_cast<std::chrono::seconds>(kWindowCloseBound).count());
  }
  headless.reset();
  controller.stop();
  // A terminal's relay finishes on its own threads what it was serving when it was released
  // (an answer, a socket the page had just closed); the exit waits for them, or it would free
  // the TLS state those threads still use.
  const bool relay_ended = controller.wait_for_released(kRelayEndBound);
  if (!relay_ended) {
    spdlog::warn("answers still in flight after {} s; the app stops without them",
                 std::chrono::duration_cast<std::chrono::seconds>(kRelayEndBound).count());
  }
  if (!window_closed || !relay_ended) {
    // The toolkit's thread or the relay's still run: the process ends here, the hub already
    // stopped, rather than destroy what those threads are using on the way out.
    spdlog::default_logger()->flush();
    std::_Exit(0);
  }
  return 0;
}

}  // namespace kelpo::app
