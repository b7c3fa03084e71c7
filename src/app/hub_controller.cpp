#include "app/hub_controller.hpp"

#include "app/command_error.hpp"
#include "core/log.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/ip/address.hpp>

#include <future>
#include <system_error>

#include "app/hub_memory.hpp"
#include "app/link/hub_address.hpp"
#include "app/link/hub_link.hpp"
#include "app/online_plugin.hpp"
#include "app/staged_restore.hpp"
#include "client/relay.hpp"
#include "devices/bluez/central.hpp"
#include "hub/api/token.hpp"
#include "hub/data_dir_lock.hpp"
#include "hub/file_modes.hpp"
#include "hub/hub.hpp"
#include "hub/net/open_files.hpp"
#include "hub/replay_key.hpp"
#include "hub/state.hpp"
#include "store/store.hpp"

namespace kelpo::app {

namespace {

std::shared_ptr<spdlog::logger> hub_log() { return core::log::logger("kelpo_lib::hub"); }

std::expected<std::filesystem::path, std::string> data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());
  return dir;
}

// Narrows the app's own folders, whatever the role: a terminal's data folder holds its sealed
// device token and the key folder the key that opens it. The failure text, empty when none.
std::string protect_app_folders(std::initializer_list<std::filesystem::path> folders) {
  for (const auto& folder : folders) {
    if (auto narrowed = hub::narrow_private_folder(folder); !narrowed) {
      return "cannot protect the data folder: " + narrowed.error();
    }
  }
  return {};
}

}  // namespace

HubController::RunningHub::RunningHub(std::unique_ptr<hub::DataDirLock> lock,
                                      std::unique_ptr<hub::HubHandle> handle,
                                      std::unique_ptr<HeapTrimmer> trimmer)
    : lock(std::move(lock)), handle(std::move(handle)), trimmer(std::move(trimmer)) {}
HubController::RunningHub::RunningHub(RunningHub&&) noexcept = default;
HubController::RunningHub& HubController::RunningHub::operator=(RunningHub&&) noexcept = default;
HubController::RunningHub::~RunningHub() = default;

HubController::HubController(ControllerSettings settings)
    : settings_(std::move(settings)), seal_(settings_.key_file) {}

HubController::~HubController() { stop(); }

void HubController::boot_at_start() {
  auto log = hub_log();
  auto dir = data_dir(settings_.data_dir);
  std::string failure =
      dir ? protect_app_folders({*dir, settings_.key_file.parent_path()}) : dir.error();
  if (failure.empty()) {
    auto loaded = role::load(*dir, seal_);
    if (!loaded) {
      failure = "cannot read device role: " + loaded.error();
    } else if (!loaded->has_value()) {
      log->info("first launch: waiting for the role to be chosen");
      return;
    } else {
      boot_role(**loaded);
      return;
    }
  }
  log->error("{}", failure);
  publish({BootOutcome::Kind::failed, {}, failure});
}

void HubController::boot_role(const role::DeviceRole& chosen) {
  const role::DeviceRole copy = chosen;
  // The role is known before the boot, which may take seconds (a staged restore, migrations):
  // a page asking meanwhile must not be offered the first-start choice again; the endpoint
  // call waits for the boot itself.
  {
    std::lock_guard lock(role_mutex_);
    role_ = copy;
  }
  auto endpoint = std::holds_alternative<role::HubRole>(copy)
                      ? boot_hub()
                      : boot_terminal(std::get<role::TerminalRole>(copy));
  if (endpoint) {
    hub_log()->info("API on {}", endpoint->url);
  } else {
    hub_log()->error("failed to start: {}", endpoint.error());
  }
  publish(endpoint ? BootOutcome{BootOutcome::Kind::ready, *endpoint, {}}
                   : BootOutcome{BootOutcome::Kind::failed, {}, endpoint.error()});
}

std::expected<HubEndpoint, std::string> HubController::boot_hub() {
  auto dir = data_dir(settings_.data_dir);
  if (!dir) return std::unexpected(dir.error());
  // Before anything in the folder is read or written: a second hub on it would overwrite this
  // one's database and token.
  auto lock = hub::DataDirLock::acquire(*dir);
  if (!lock) return std::unexpected("cannot start the hub: " + lock.error());
  // A folder that held only a database reads as a hub's: its record is written now that the
  // folder is this hub's, never while another's runs on it.
  if (std::error_code ec; !std::filesystem::exists(*dir / role::kDeviceFile, ec)) {
    if (auto saved = role::save(*dir, role::HubRole{}, seal_); !saved) {
      return std::unexpected("cannot start the hub: " + saved.error());
    }
  }
  const auto database = *dir / hub::kDatabaseFile;
  const auto cannot_open = [&](const std::string& why) {
    return "cannot open database " + database.string() + ": " + why;
  };
  if (auto swapped = apply_staged_restore(database, *hub_log()); !swapped) {
    return std::unexpected(cannot_open(swapped.error().text()));
  }
  // Before the database opens: SQLite gives its -wal and -shm the database file's mode.
  if (auto narrowed = hub::narrow_private_folder(*dir); !narrowed) {
    return std::unexpected(cannot_open(narrowed.error()));
  }
  // Made once and kept: every stored request of the database was hashed with it.
  auto replay_key = hub::load_or_create_replay_key(*dir);
  if (!replay_key) return std::unexpected("cannot start the hub: " + replay_key.error());
  // Before the store opens and the hub's threads start, as `kelpo hub` does at its start. The
  // limit counts the arenas the window's threads may hold by now: past four, no thread makes
  // another, the hub's share those there are.
  limit_hub_heap();
  auto store = store::Store::open(database);
  if (!store) return std::unexpected(cannot_open(store.error().text()));

  hub::HubConfig config;
  config.announce = settings_.announce;
  config.local_token = hub::new_token();
  config.database_path = database;
  config.replay_key = std::move(*replay_key);
  config.store = std::make_unique<store::Store>(std::move(*store));
  config.data_dir = *dir;
  config.lan_port = settings_.lan_port;
  config.bluetooth = devices::bluez::system_central();
  config.plugins = builtin_plugins(*config.store, *config.clock,
                                   [](std::string_view line) { hub_log()->warn("{}", line); });
  auto started = hub::start(std::move(config));
  if (!started) return std::unexpected("cannot start hub server: " + started.error());
  auto& handle = **started;
  if (handle.network_address()) {
    hub_log()->info("paired devices connect on {}", *handle.network_address());
  } else if (handle.network_error()) {
    hub_log()->warn("LAN listener off: {}", *handle.network_error());
  }
  HubEndpoint endpoint{"http://" + handle.local_address() + "/api/v1", handle.local_token()};
  // The trimmer stops before the hub does (RunningHub's order), but holds the hub's state only
  // while it trims.
  auto trim = [state = std::weak_ptr<const hub::ServerState>(handle.state())] {
    const auto running = state.lock();
    trim_hub_memory(running ? &running->store : nullptr);
  };
  put_running(RunningHub(std::make_unique<hub::DataDirLock>(std::move(*lock)), std::move(*started),
                         std::make_unique<HeapTrimmer>(kHeapTrimPeriod, std::move(trim))));
  return endpoint;
}

std::expected<HubEndpoint, std::string> HubController::boot_terminal(
    const role::TerminalRole& terminal) {
  auto address = link::parse_socket_address(terminal.address);
  if (!address) {
    return std::unexpected("bad main POS address " + terminal.address + ": " + address.error());
  }
  client::relay::LocalEndpoint::Settings relay_settings;
  relay_settings.hub_id = terminal.hub_id;
  // A pin shorter than pinning needs fails the relay's start, so the outcome is published and no
  // caller waits for good.
  relay_settings.fingerprint = terminal.fingerprint;
  relay_settings.device_token = terminal.device_token;
  relay_settings.address = *address;
  // As the hub does: the usual soft limit of 1,024 descriptors must not decide how many
  // connections the relay can serve.
  hub::raise_open_file_limit();
  auto relay = client::relay::LocalEndpoint::start(std::move(relay_settings));
  if (!relay) return std::unexpected("cannot start the local endpoint: " + relay.error());
  HubEndpoint endpoint{(*relay)->url(), (*relay)->token()};
  put_running(std::move(*relay));
  return endpoint;
}

void HubController::put_running(Running running) {
  Running replaced;
  {
    std::lock_guard lock(hub_mutex_);
    // A stop came while this boot ran: nothing would ever stop what it started.
    replaced = stopped_ ? std::move(running) : std::exchange(running_, std::move(running));
  }
  // A role boot runs only while no role is set, so the slot is empty here; should a handle ever
  // be replaced, it is shut down fully rather than dropped with its tasks still running.
  stop_running(replaced);
}

void HubController::stop_running(Running& running) {
  if (auto* hub = std::get_if<RunningHub>(&running); hub && hub->handle) {
    try {
      hub->handle->shutdown();
    } catch (const std::exception& e) {
      hub_log()->warn("hub shutdown: {}", e.what());
    }
  }
  if (auto* relay = std::get_if<std::unique_ptr<client::relay::LocalEndpoint>>(&running);
      relay && *relay) {
    std::lock_guard lock(hub_mutex_);
    released_relays_.push_back((*relay)->ended());
  }
  running = std::monostate{};
}

bool HubController::wait_for_released(std::chrono::milliseconds bound) {
  std::vector<std::shared_future<void>> released;
  {
    std::lock_guard lock(hub_mutex_);
    released = released_relays_;
  }
  const auto until = std::chrono::steady_clock::now() + bound;
  for (const auto& ended : released) {
    if (ended.wait_until(until) != std::future_status::ready) return false;
  }
  return true;
}

void HubController::stop() {
  end_boot_waits();
  Running taken;
  {
    std::lock_guard lock(hub_mutex_);
    stopped_ = true;
    taken = std::exchange(running_, std::monostate{});
  }
  stop_running(taken);
}

std::expected<void, CommandError> HubController::become_hub() {
  std::lock_guard serial(role_command_mutex_);
  if (auto free = ensure_no_role(); !free) return free;
  auto dir = data_dir(settings_.data_dir);
  if (!dir) return std::unexpected(CommandError{"internal", dir.error()});
  if (auto saved = role::save(*dir, role::HubRole{}, seal_); !saved) {
    return std::unexpected(CommandError{"internal", saved.error()});
  }
  boot_role(role::HubRole{});
  return {};
}

std::expected<void, CommandError> HubController::join_hub(const JoinRequest& request) {
  std::lock_guard serial(role_command_mutex_);
  if (auto free = ensure_no_role(); !free) return free;
  if (auto checked = link::check_pin(request.fingerprint); !checked) return checked;
  auto address = link::resolve_address(request.address);
  if (!address) return std::unexpected(address.error());
  auto paired = link::pair_with_hub(*address, request.fingerprint, request.code, request.name,
                                    request.kind, settings_.link_deadlines);
  if (!paired) return std::unexpected(paired.error());

  // The hub sends its certificate's whole fingerprint, so the relay pins all of it from now on
  // even when pairing used a prefix.
  role::TerminalRole terminal{
      .hub_id = std::move(paired->hub_id),
      .hub_name = std::move(paired->hub_name),
      .address = link::address_text(*address),
      .fingerprint = paired->fingerprint ? std::move(*paired->fingerprint) : request.fingerprint,
      .device_id = std::move(paired->device_id),
      .device_name = request.name,
      .device_token = std::move(paired->token),
  };
  auto dir = data_dir(settings_.data_dir);
  if (!dir) return std::unexpected(CommandError{"internal", dir.error()});
  if (auto saved = role::save(*dir, terminal, seal_); !saved) {
    return std::unexpected(CommandError{"internal", saved.error()});
  }
  boot_role(terminal);
  return {};
}

std::expected<void, CommandError> HubController::ensure_no_role() const {
  std::lock_guard lock(role_mutex_);
  if (role_)
    return std::unexpected(CommandError{"role_already_set", command_text::kRoleAlreadySet});
  return {};
}

namespace {

std::expected<HubEndpoint, std::string> answer_of(const BootOutcome& outcome) {
  if (outcome.kind == BootOutcome::Kind::ready) return outcome.endpoint;
  return std::unexpected(outcome.error);
}

}  // namespace

void HubController::publish(BootOutcome outcome) {
  std::vector<EndpointAnswer> woken;
  {
    std::lock_guard lock(boot_mutex_);
    if (boot_closed_) return;
    boot_ = outcome;
    woken.swap(waiting_);
  }
  // Each woken call gets its own copy: two waiting calls answer equal endpoints.
  for (auto& answer : woken) answer(answer_of(outcome));
}

void HubController::end_boot_waits() {
  std::vector<EndpointAnswer> woken;
  {
    std::lock_guard lock(boot_mutex_);
    boot_closed_ = true;
    woken.swap(waiting_);
  }
  for (auto& answer : woken) answer(std::unexpected(std::string(kBootEnded)));
}

void HubController::when_booted(EndpointAnswer answer) {
  std::expected<HubEndpoint, std::string> now;
  {
    std::lock_guard lock(boot_mutex_);
    if (boot_closed_) {
      now = std::unexpected(std::string(kBootEnded));
    } else if (boot_.kind == BootOutcome::Kind::pending) {
      waiting_.push_back(std::move(answer));
      return;
    } else {
      now = answer_of(boot_);
    }
  }
  answer(std::move(now));
}

std::expected<HubEndpoint, std::string> HubController::hub_endpoint() {
  auto promise = std::make_shared<std::promise<std::expected<HubEndpoint, std::string>>>();
  auto future = promise->get_future();
  when_booted([promise](std::expected<HubEndpoint, std::string> answer) {
    promise->set_value(std::move(answer));
  });
  return future.get();
}

BootOutcome HubController::outcome() const {
  std::lock_guard lock(boot_mutex_);
  return boot_;
}

std::optional<role::DeviceRole> HubController::role() const {
  std::lock_guard lock(role_mutex_);
  return role_;
}

std::optional<std::string> HubController::current_hub_address() const {
  std::lock_guard lock(hub_mutex_);
  if (auto* relay = std::get_if<std::unique_ptr<client::relay::LocalEndpoint>>(&running_);
      relay && *relay) {
    return link::address_text((*relay)->current_address());
  }
  return std::nullopt;
}

}  // namespace kelpo::app
