#include "hub/outbox.hpp"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

#include "core/json/tokenizer.hpp"
#include "core/json/write.hpp"
#include "core/thread_name.hpp"
#include "devices/escpos.hpp"
#include "hub/late_records.hpp"
#include "hub/log.hpp"
#include "hub/replay_key.hpp"
#include "store/audit.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::hub::outbox {

namespace {

using store::outbox::Job;
using store::outbox::State;

bool is_bluetooth(const devices::PrintJob& job) {
  return job.target && std::holds_alternative<devices::BluetoothTarget>(*job.target);
}

// A thread per job, but one per Bluetooth printer for its jobs in order (one radio link at a
// time); each job's outcome is its own.
std::vector<std::optional<core::PrintFailure>> send_all(const std::vector<devices::PrintJob>& jobs,
                                                        devices::BluetoothLink* bluetooth) {
  std::vector<std::optional<core::PrintFailure>> failures(jobs.size());
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::string, std::size_t> bluetooth_group;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (is_bluetooth(jobs[i])) {
      const auto [at, added] = bluetooth_group.try_emplace(jobs[i].printer_id, groups.size());
      if (added) groups.emplace_back();
      groups[at->second].push_back(i);
    } else {
      groups.push_back({i});
    }
  }
  std::vector<std::thread> threads;
  threads.reserve(groups.size());
  for (const auto& group : groups) {
    threads.emplace_back([&, group = &group] {
      core::name_this_thread("kelpo-print");
      for (const std::size_t i : *group) {
        try {
          failures[i] = devices::send_job(jobs[i], bluetooth);
        } catch (...) {
          failures[i] = core::PrintFailure{jobs[i].printer_id, jobs[i].printer_name, "unreachable",
                                           "the print job failed"};
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return failures;
}

std::optional<Owner> owner_of(const Job& job) {
  if (!job.caller || !job.key) return std::nullopt;
  return Owner{*job.caller, *job.key};
}

devices::PrintJob print_job_of(const Job& row, bool attended) {
  const auto& bytes = (!attended && row.unattended_bytes) ? *row.unattended_bytes : row.bytes;
  return devices::PrintJob{row.printer_id,
                           row.printer_name,
                           devices::parse_target(row.printer_kind, row.printer_address),
                           bytes,
                           row.printer_kind,
                           row.printer_address};
}

}  // namespace

std::size_t Sent::failed() const {
  return static_cast<std::size_t>(
      std::ranges::count_if(outcomes, [](const Outcome& o) { return o.failure.has_value(); }));
}

std::vector<Owner> Sent::owners() const {
  std::vector<Owner> owners;
  const auto add = [&](const std::optional<Owner>& owner) {
    if (owner && std::ranges::find(owners, *owner) == owners.end()) owners.push_back(*owner);
  };
  for (const auto& outcome : outcomes) add(outcome.owner);
  for (const auto& job : dropped) add(owner_of(job));
  for (const auto& job : pulses_kept) add(owner_of(job));
  return owners;
}

store::outbox::NewJob new_job(const Owed& owed) {
  return store::outbox::NewJob{.kind = owed.kind,
                               .printer_id = owed.job.printer_id,
                               .printer_name = owed.job.printer_name,
                               .printer_kind = owed.job.printer_kind,
                               .printer_address = owed.job.printer_address,
                               .bytes = owed.job.bytes,
                               .unattended_bytes = owed.unattended_bytes};
}

Sent send(std::vector<Job> jobs, devices::BluetoothLink* bluetooth, Attended attended,
          std::int64_t now_ms) {
  const bool person = attended == Attended::yes;
  Sent sent;
  std::vector<Job> running;
  for (auto& job : jobs) {
    if (job.state != State::owed) continue;
    if (job.kind == Kind::drawer) {
      if (now_ms - job.created_at > kDrawerWindowMs) {
        logger()->warn("drawer pulse for printer {} owed since {} dropped", job.printer_name,
                       job.created_at);
        sent.dropped.push_back(std::move(job));
        continue;
      }
      if (!person) continue;
    }
    running.push_back(std::move(job));
  }
  std::vector<devices::PrintJob> print;
  print.reserve(running.size());
  for (const auto& job : running) {
    print.push_back(print_job_of(job, person));
    // The cash a person took still wants the drawer: its request's retry opens it, within the
    // window, where a pulse lost with the receipt would leave the drawer shut with no trace.
    if (!person && job.kind == Kind::receipt && job.unattended_bytes && job.caller && job.key) {
      sent.pulses_kept.push_back(job);
    }
  }
  auto failures = send_all(print, bluetooth);
  sent.outcomes.reserve(running.size());
  for (std::size_t i = 0; i < running.size(); ++i) {
    sent.outcomes.push_back(Sent::Outcome{.id = running[i].id,
                                          .created_at = running[i].created_at,
                                          .failure = std::move(failures[i]),
                                          .owner = owner_of(running[i])});
  }
  return sent;
}

store::StoreResult<void> record(store::db::WriteTransaction& tx, const Sent& sent,
                                std::int64_t now_ms) {
  for (const auto& outcome : sent.outcomes) {
    std::optional<std::string_view> code;
    std::optional<std::string_view> message;
    if (outcome.failure) {
      code = outcome.failure->code;
      message = outcome.failure->message;
    }
    KELPO_TRY(store::outbox::record(tx, outcome.id, outcome.failure ? State::failed : State::done,
                                    code, message, now_ms));
    if (!outcome.owner) KELPO_TRY(store::outbox::forget_job(tx, outcome.id));
  }
  for (const auto& job : sent.dropped) {
    KELPO_TRY_ASSIGN(const bool changed, store::outbox::record(tx, job.id, State::dropped,
                                                               std::nullopt, std::nullopt, now_ms));
    if (!changed) continue;
    auto details = core::json::Json::object();
    details.as_object().set("owedSinceMs", core::json::Json(job.created_at));
    KELPO_TRY(store::audit::record(tx,
                                   {.action = "drawer.pulse_dropped",
                                    .entity = "printer",
                                    .entity_id = job.printer_id,
                                    .details = std::move(details)},
                                   now_ms));
    if (!job.caller) KELPO_TRY(store::outbox::forget_job(tx, job.id));
  }
  for (const auto& receipt : sent.pulses_kept) {
    const store::outbox::NewJob pulse{.kind = Kind::drawer,
                                      .printer_id = receipt.printer_id,
                                      .printer_name = receipt.printer_name,
                                      .printer_kind = receipt.printer_kind,
                                      .printer_address = receipt.printer_address,
                                      .bytes = devices::escpos::drawer_pulse()};
    KELPO_TRY(
        store::outbox::add(tx, Owner{*receipt.caller, *receipt.key}, pulse, receipt.created_at));
  }
  return {};
}

std::vector<core::PrintFailure> failures_of(const std::vector<Job>& jobs) {
  std::vector<core::PrintFailure> failures;
  for (const auto& job : jobs) {
    if (job.state != State::failed) continue;
    failures.push_back(core::PrintFailure{job.printer_id, job.printer_name,
                                          job.error_code.value_or(""),
                                          job.error_message.value_or("")});
  }
  std::ranges::stable_sort(failures, {}, &core::PrintFailure::printer_name);
  return failures;
}

namespace {

// Where the value of the top-level member `name` of the object `text` lies, or none (no such
// member, or no object).
std::optional<std::pair<std::size_t, std::size_t>> member_span(std::string_view text,
                                                               std::string_view name) {
  core::json::Tokenizer tokens(text);
  if (tokens.peek() != '{' || !tokens.enter()) return std::nullopt;
  bool first = true;
  while (true) {
    if (tokens.object_next(first) != core::json::Tokenizer::Step::item) return std::nullopt;
    first = false;
    std::string_view key;
    std::string scratch;
    if (!tokens.read_key(key, scratch) || !tokens.expect_colon()) return std::nullopt;
    tokens.peek();
    const std::size_t start = tokens.pos();
    if (!tokens.skip_value()) return std::nullopt;
    if (key == name) return std::pair{start, tokens.pos()};
  }
}

}  // namespace

Response fill_print_errors(Response answer, const std::vector<core::PrintFailure>& failures) {
  if (failures.empty()) return answer;
  const auto span = member_span(answer.body, "printErrors");
  if (!span) return answer;
  answer.body.replace(span->first, span->second - span->first, core::json::write(failures));
  return answer;
}

Response completed(Completion complete, Response answer,
                   const std::vector<core::PrintFailure>& failures) {
  return complete != nullptr ? complete(std::move(answer), failures)
                             : fill_print_errors(std::move(answer), failures);
}

store::StoreResult<std::optional<Completed>> complete_kept(const store::Store& store,
                                                           devices::BluetoothLink* bluetooth,
                                                           const Owner& owner, std::int64_t now_ms,
                                                           Completion complete,
                                                           const StoreAnswer& store_answer) {
  std::optional<store::outbox::KeptAnswer> kept;
  std::vector<Job> jobs;
  {
    KELPO_TRY_ASSIGN(auto db, store.acquire());
    KELPO_TRY_ASSIGN(kept, store::outbox::kept_answer(db, owner));
    if (!kept) return std::optional<Completed>();
    KELPO_TRY_ASSIGN(jobs, store::outbox::jobs_of(db, owner));
  }
  const Sent sent = send(jobs, bluetooth, Attended::yes, now_ms);
  // The request's answer: the failures recorded before and those of now.
  for (auto& job : jobs) {
    for (const auto& outcome : sent.outcomes) {
      if (outcome.id != job.id) continue;
      job.state = outcome.failure ? State::failed : State::done;
      if (outcome.failure) {
        job.error_code = outcome.failure->code;
        job.error_message = outcome.failure->message;
      }
    }
  }
  Response as_kept;
  as_kept.status = static_cast<std::uint16_t>(kept->status);
  as_kept.body = std::move(kept->body);
  auto done = completed(complete, std::move(as_kept), failures_of(jobs));
  Completed answer{done.status, std::move(done.body)};
  KELPO_TRY_ASSIGN(auto tx, store.begin());
  KELPO_TRY(record(tx, sent, now_ms));
  KELPO_TRY(store_answer(tx, answer.status, answer.body));
  KELPO_TRY(store::outbox::forget(tx, owner));
  KELPO_TRY(tx.commit());
  logger()->info("a retry completed its committed request: {} print jobs run, {} failed",
                 sent.outcomes.size(), sent.failed());
  return std::optional<Completed>(std::move(answer));
}

namespace {

// The setting that names the hub whose data folder owes the database's jobs (`owing_hub_of`).
constexpr std::string_view kOwingHub = "outbox_owing_hub";

// Marks every job of `owed` not to print, with why, in one write transaction that names this hub
// as the one owing the database's jobs from now on; a job of no request is forgotten.
store::StoreResult<void> mark_not_owed(const store::Store& store, const std::vector<Job>& owed,
                                       const std::string& owing_hub, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto tx, store.begin());
  for (const auto& job : owed) {
    KELPO_TRY(store::outbox::record(tx, job.id, State::dropped, std::string_view("another_hub"),
                                    std::string_view("not printed: another hub or data folder "
                                                     "owed it"),
                                    now_ms));
    if (!job.caller) KELPO_TRY(store::outbox::forget_job(tx, job.id));
  }
  KELPO_TRY(store::settings::set(tx, kOwingHub, core::json::Json(owing_hub)));
  return tx.commit();
}

// Whether the database's owed jobs are this hub's to run. A database that names no hub yet
// (made before it did) is this one's, and is made to name it; one that names another owes this
// hub nothing, even when the disk refuses the marks.
store::StoreResult<bool> owed_here(const store::Store& store, const std::vector<Job>& owed,
                                   const std::string& owing_hub, std::int64_t now_ms) {
  std::optional<core::json::Json> named;
  {
    KELPO_TRY_ASSIGN(auto db, store.acquire());
    KELPO_TRY_ASSIGN(named, store::settings::get(db, kOwingHub));
  }
  if (named && named->is_string() && named->as_string() == owing_hub) return true;
  if (!named) {
    auto kept = [&]() -> store::StoreResult<void> {
      KELPO_TRY_ASSIGN(auto tx, store.begin());
      KELPO_TRY(store::settings::set(tx, kOwingHub, core::json::Json(owing_hub)));
      return tx.commit();
    }();
    if (!kept)
      logger()->warn("cannot record which hub owes the print jobs: {}", kept.error().text());
    return true;
  }
  if (!owed.empty()) {
    logger()->warn(
        "{} print jobs owed by another hub or data folder will not print (the "
        "database was copied from it)",
        owed.size());
  }
  if (auto marked = mark_not_owed(store, owed, owing_hub, now_ms); !marked) {
    logger()->warn("cannot mark them: {}", marked.error().text());
  }
  return false;
}

}  // namespace

std::string owing_hub_of(std::string_view replay_key, const std::filesystem::path& data_folder) {
  std::error_code ec;
  auto folder = std::filesystem::weakly_canonical(data_folder, ec);
  if (ec) folder = data_folder;
  return replay_key_id(replay_key) + " " + folder.string();
}

store::StoreResult<std::vector<Job>> owed_at_start(const store::Store& store,
                                                   const std::optional<std::string>& owing_hub,
                                                   const LateRecords* late, std::int64_t now_ms) {
  std::vector<Job> owed;
  {
    KELPO_TRY_ASSIGN(auto db, store.acquire());
    KELPO_TRY_ASSIGN(owed, store::outbox::owed(db));
  }
  if (owing_hub) {
    KELPO_TRY_ASSIGN(const bool here, owed_here(store, owed, *owing_hub, now_ms));
    if (!here) return std::vector<Job>();
  }
  // They printed; the disk refused their record, which waits.
  if (late != nullptr) std::erase_if(owed, [&](const Job& job) { return late->holds(job.id); });
  return owed;
}

store::StoreResult<Ran> run_owed(const store::Store& store, devices::BluetoothLink* bluetooth,
                                 std::vector<Job> owed, std::int64_t now_ms, LateRecords* late) {
  if (owed.empty()) return Ran{};
  Sent sent = send(std::move(owed), bluetooth, Attended::no, now_ms);
  auto recorded = [&]() -> store::StoreResult<void> {
    KELPO_TRY_ASSIGN(auto tx, store.begin());
    KELPO_TRY(record(tx, sent, now_ms));
    return tx.commit();
  }();
  if (!recorded && late == nullptr) return std::unexpected(std::move(recorded).error());
  const Ran ran{.printed = sent.outcomes.size() - sent.failed(),
                .failed = sent.failed(),
                .pulses_dropped = sent.dropped.size()};
  logger()->info(
      "print jobs an earlier start owed: {} printed, {} failed, {} drawer pulses dropped",
      ran.printed, ran.failed, ran.pulses_dropped);
  if (!recorded) {
    // What printed is not owed: its record is written as soon as the disk takes it.
    logger()->warn("their record waits, the disk refused it: {}", recorded.error().text());
    late->add(std::move(sent), now_ms);
  }
  return ran;
}

store::StoreResult<Ran> run_at_start(const store::Store& store, devices::BluetoothLink* bluetooth,
                                     std::int64_t now_ms, LateRecords* late,
                                     const std::optional<std::string>& owing_hub) {
  KELPO_TRY_ASSIGN(auto owed, owed_at_start(store, owing_hub, late, now_ms));
  return run_owed(store, bluetooth, std::move(owed), now_ms, late);
}

}  // namespace kelpo::hub::outbox
