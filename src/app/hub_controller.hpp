#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <expected>

#include "app/command_error.hpp"
#include "app/role/device_role.hpp"
#include "client/link.hpp"

namespace kelpo::hub {
class DataDirLock;
class HubHandle;
}  // namespace kelpo::hub
namespace kelpo::client::relay {
class LocalEndpoint;
}

namespace kelpo::app {

class HeapTrimmer;

// Where the interface sends its API calls: the loopback URL and the local token.
struct HubEndpoint {
  std::string url;
  std::string token;
  bool operator==(const HubEndpoint&) const = default;
};

// What the boot published: nothing yet, the endpoint, or the failure text.
struct BootOutcome {
  enum class Kind { pending, ready, failed } kind = Kind::pending;
  HubEndpoint endpoint;
  std::string error;
};

// The text every endpoint call gets once the boot channel is closed by a stop.
inline constexpr std::string_view kBootEnded = "hub boot task ended unexpectedly";

using EndpointAnswer = std::function<void(std::expected<HubEndpoint, std::string>)>;

struct ControllerSettings {
  std::filesystem::path data_dir;
  std::filesystem::path key_file;  // the device token's key, outside the data folder
  std::uint16_t lan_port = 7420;
  bool announce = true;
  client::link::Deadlines link_deadlines;  // of the pairing exchange
};

// The arguments of `join_hub`, as the interface sent them.
struct JoinRequest {
  std::string address;
  std::string fingerprint;
  std::string code;
  std::string name;
  std::string kind;
};

// The hub controller: the role in force, what runs for it (the hub server or the relay) and the
// boot's outcome. Every member function may be called from any thread.
//
// The role and hub slots each have their own mutex, held only to copy, check or swap and never
// together. Role commands (`become_hub`, `join_hub`) run one at a time under a third
// mutex for the whole check-pair-save-boot, so two quick "become hub" (or "join") clicks cannot
// start two hubs or pair twice: the second finds the role set.
class HubController {
 public:
  explicit HubController(ControllerSettings settings);
  ~HubController();  // stops what runs, as `stop` does

  // The start-up boot: reads the role record and boots it; no role leaves the outcome pending.
  void boot_at_start();
  // Boots `role`: records the role first (so `role()` answers it while the boot runs, whether
  // the boot then succeeds or not), fills the hub slot and publishes the outcome.
  void boot_role(const role::DeviceRole& role);
  // Saves the hub role and boots it; refused while a role is set.
  std::expected<void, CommandError> become_hub();
  // Pairs with the hub at the resolved address (pinned to the given fingerprint), saves the
  // terminal role with its token sealed and boots the relay; refused while a role is set. Blocks
  // the calling thread for the lookup, the pairing and the boot: call it from a task.
  std::expected<void, CommandError> join_hub(const JoinRequest& request);
  // `role_already_set` when a role is set, at the moment of the check.
  std::expected<void, CommandError> ensure_no_role() const;

  // Answers the endpoint or the failure text through `answer`: at once, on the calling thread,
  // when an outcome is there or the boot channel is closed; otherwise from the thread that
  // publishes the outcome or closes the channel. Never blocks: a waiting call is only a queued
  // callback, so a first launch holds no thread while no role is chosen.
  void when_booted(EndpointAnswer answer);
  // `when_booted` for a caller that may block (tests): waits for the answer.
  std::expected<HubEndpoint, std::string> hub_endpoint();
  BootOutcome outcome() const;
  std::optional<role::DeviceRole> role() const;
  // The relay's current hub address, when a terminal's relay runs.
  std::optional<std::string> current_hub_address() const;

  // Closes the boot channel: every waiting endpoint call, and every later one, is answered
  // `kBootEnded`; an outcome published afterwards reaches no one. What runs keeps running.
  void end_boot_waits();
  // Ends the boot waits, then empties the hub slot and stops what it held: the hub fully shut
  // down (and waited for), the relay released. A boot that finishes after the stop has its hub
  // or relay stopped at once rather than left running unowned. A released relay goes on serving
  // what was in flight (a page that stays open through a restart keeps its connections).
  void stop();
  // After `stop`: waits at most `bound` for every relay the controller released to end, its
  // answers and sockets in flight done and its threads with them. A process about to exit waits
  // for this, or its exit would tear down what those threads still use. False when one was
  // still serving at the bound.
  bool wait_for_released(std::chrono::milliseconds bound);

  const ControllerSettings& settings() const { return settings_; }

 private:
  // A hub in the slot comes with its heap's trimmer (hub_memory.hpp): the window's main thread
  // runs the toolkit, so the trims run on a thread of their own for as long as the hub runs.
  // The data folder's lock is released last, once the hub has shut down.
  struct RunningHub {
    std::unique_ptr<hub::DataDirLock> lock;
    std::unique_ptr<hub::HubHandle> handle;
    std::unique_ptr<HeapTrimmer> trimmer;
    RunningHub(std::unique_ptr<hub::DataDirLock> lock, std::unique_ptr<hub::HubHandle> handle,
               std::unique_ptr<HeapTrimmer> trimmer);
    RunningHub(RunningHub&&) noexcept;
    RunningHub& operator=(RunningHub&&) noexcept;
    ~RunningHub();
  };
  using Running =
      std::variant<std::monostate, RunningHub, std::unique_ptr<client::relay::LocalEndpoint>>;

  std::expected<HubEndpoint, std::string> boot_hub();
  std::expected<HubEndpoint, std::string> boot_terminal(const role::TerminalRole& terminal);
  void publish(BootOutcome outcome);
  void put_running(Running running);
  void stop_running(Running& running);

  ControllerSettings settings_;
  role::TokenSeal seal_;

  mutable std::mutex role_mutex_;
  std::optional<role::DeviceRole> role_;
  mutable std::mutex hub_mutex_;
  Running running_;
  bool stopped_ = false;  // under hub_mutex_
  // Ready once each relay released so far has ended; under hub_mutex_.
  std::vector<std::shared_future<void>> released_relays_;
  std::mutex role_command_mutex_;

  // The boot channel: the last outcome, the calls waiting for one, and whether a stop closed it.
  // Answers run after the mutex is released, so an answer may call back into the controller.
  mutable std::mutex boot_mutex_;
  BootOutcome boot_;
  std::vector<EndpointAnswer> waiting_;
  bool boot_closed_ = false;
};

}  // namespace kelpo::app
