#pragma once

// What a request owes after its commit (tickets, receipts, bills, drawer pulses), kept as
// durable jobs beside its answer as it stands (store/outbox.hpp) and run once the commit stands.
// The frame runs a request's jobs after its commit (api/unit_of_work.hpp); a retry of a request
// whose work committed runs those still owed and answers the kept answer completed with their
// outcome (`complete_kept`); at start the hub runs what an ended start still owed, drawer
// pulses aside (`run_at_start`).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/orders/send_results.hpp"
#include "devices/jobs.hpp"
#include "hub/api/http.hpp"
#include "hub/outbox_fwd.hpp"
#include "store/outbox.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::hub {
class LateRecords;
}

namespace kelpo::hub::outbox {

// A drawer pulse owed longer than this is never fired: it is dropped with an audit row, since
// the person who took the cash has long stopped waiting at the drawer.
inline constexpr std::int64_t kDrawerWindowMs = 30'000;

// A job a handler owes: its kind and print job, and for a receipt whose bytes carry the drawer
// pulse, the same receipt without it.
struct Owed {
  Kind kind = Kind::ticket;
  devices::PrintJob job;
  std::optional<devices::escpos::Bytes> unattended_bytes = std::nullopt;
};

store::outbox::NewJob new_job(const Owed& owed);

// Whether a person asked for this run: only then is a drawer pulse fired.
enum class Attended { yes, no };

// What sending a request's owed jobs came to, before it is recorded.
struct Sent {
  struct Outcome {
    std::int64_t id = 0;
    std::int64_t created_at = 0;  // the job's, which tells its row from one of another database
    std::optional<core::PrintFailure> failure;
    std::optional<Owner> owner;  // the request it belongs to; none: forgotten once recorded
  };
  std::vector<Outcome> outcomes;
  std::vector<store::outbox::Job> dropped;  // drawer pulses owed past the window
  // Receipts of a request run without the drawer pulse they carry: the pulse stays owed.
  std::vector<store::outbox::Job> pulses_kept;
  std::size_t failed() const;
  // The requests whose jobs it names, each once.
  std::vector<Owner> owners() const;
};

// Sends the jobs still owed among `jobs` side by side, each within the printer deadline (one
// thread per Bluetooth printer for its jobs in order). A drawer pulse owed longer than
// kDrawerWindowMs is dropped; without a person a pulse stays owed and a receipt prints without
// the pulse it carries, which then stays owed to the receipt's request as a pulse of its own.
Sent send(std::vector<store::outbox::Job> jobs, devices::BluetoothLink* bluetooth,
          Attended attended, std::int64_t now_ms);
// Records what `send` came to: each outcome, an audit row for each dropped pulse, and the pulse
// a receipt printed without, owed to its request from the receipt's own moment (so the window
// counts from the payment). Jobs of no request are forgotten once recorded.
store::StoreResult<void> record(store::db::WriteTransaction& tx, const Sent& sent,
                                std::int64_t now_ms);

// The failures recorded among a request's jobs, sorted by printer name as the print runner
// answers them.
std::vector<core::PrintFailure> failures_of(const std::vector<store::outbox::Job>& jobs);

// (`Completion`, hub/outbox_fwd.hpp: how a route completes its answer with its jobs' failures.)
// The completion of an answer that carries its print failures: its top-level `printErrors`
// member (written empty by the handler) becomes `failures`, every other member kept as its text
// came and in its place; an answer without that member (a guest's filing, whose printers are
// the staff's to watch) is left as it is.
Response fill_print_errors(Response answer, const std::vector<core::PrintFailure>& failures);
// `complete`, or fill_print_errors when the route names none.
Response completed(Completion complete, Response answer,
                   const std::vector<core::PrintFailure>& failures);

// A retry of `owner`'s request whose work committed with its answer as it stood: sends the jobs
// still owed (a person asked), then in one write transaction records them, hands the answer
// completed by `complete` to `store_answer` (which stores it, or gives the claim up for a 5xx)
// and forgets the request's kept rows. None when nothing was kept.
struct Completed {
  std::int64_t status = 0;
  std::string body;
};
using StoreAnswer = std::function<store::StoreResult<void>(
    store::db::WriteTransaction& tx, std::int64_t status, std::string_view body)>;
store::StoreResult<std::optional<Completed>> complete_kept(const store::Store& store,
                                                           devices::BluetoothLink* bluetooth,
                                                           const Owner& owner, std::int64_t now_ms,
                                                           Completion complete,
                                                           const StoreAnswer& store_answer);

// What earlier starts of this hub still owe, for the start to run: every owed job but those
// whose outcome waits in `late` (they ran; the disk refused their record). A database whose
// owed jobs another hub or data folder left (a copy of another hub's file: its `owing_hub`, see
// `owing_hub_of`, is not this one's) owes this hub nothing: its owed jobs are marked not to
// print, logged, and none is answered. Without `owing_hub` every owed job is answered.
store::StoreResult<std::vector<store::outbox::Job>> owed_at_start(
    const store::Store& store, const std::optional<std::string>& owing_hub, const LateRecords* late,
    std::int64_t now_ms);

// What names the hub that owes a database's jobs: its replay key (which stays in its data
// folder) and that folder.
std::string owing_hub_of(std::string_view replay_key, const std::filesystem::path& data_folder);

// Runs what earlier starts still owe, once each: tickets, receipts and bills (a receipt without
// the drawer pulse it carries, which is left owed), logging what it ran; owed drawer pulses past
// the window are dropped with an audit row, the others are left for their request's retry. A
// record the disk refuses goes to `late` (none: only the error is answered), so the jobs that
// printed are not owed once a write gets through.
struct Ran {
  std::size_t printed = 0;
  std::size_t failed = 0;
  std::size_t pulses_dropped = 0;
};
store::StoreResult<Ran> run_owed(const store::Store& store, devices::BluetoothLink* bluetooth,
                                 std::vector<store::outbox::Job> owed, std::int64_t now_ms,
                                 LateRecords* late);
// `owed_at_start` and `run_owed` in one.
store::StoreResult<Ran> run_at_start(const store::Store& store, devices::BluetoothLink* bluetooth,
                                     std::int64_t now_ms, LateRecords* late = nullptr,
                                     const std::optional<std::string>& owing_hub = std::nullopt);

}  // namespace kelpo::hub::outbox
