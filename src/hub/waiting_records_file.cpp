#include "hub/waiting_records_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <system_error>

#include "core/json/read.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/own_file.hpp"
#include "hub/file_modes.hpp"
#include "hub/log.hpp"
#include "hub/secret_file.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::hub {

namespace {

using store::outbox::Job;

// A job as the file names it: its row, its moment, and for one that ran, how it failed.
struct KeptJob {
  std::int64_t id = 0;
  std::int64_t created_at = 0;
  std::optional<core::PrintFailure> failure;
};
constexpr auto describe(core::json::For<KeptJob>) {
  using core::json::field;
  return core::json::record<KeptJob>("KeptJob", field("id", &KeptJob::id),
                                     field("createdAt", &KeptJob::created_at),
                                     field("failure", &KeptJob::failure));
}

struct KeptRecord {
  std::int64_t at_ms = 0;
  std::vector<KeptJob> ran;
  std::vector<KeptJob> dropped;      // drawer pulses owed past the window
  std::vector<KeptJob> pulses_kept;  // receipts that printed without their pulse
};
constexpr auto describe(core::json::For<KeptRecord>) {
  using core::json::field;
  return core::json::record<KeptRecord>(
      "KeptRecord", field("atMs", &KeptRecord::at_ms), field("ran", &KeptRecord::ran),
      field("dropped", &KeptRecord::dropped), field("pulsesKept", &KeptRecord::pulses_kept));
}

struct KeptRecords {
  std::vector<KeptRecord> records;
};
constexpr auto describe(core::json::For<KeptRecords>) {
  using core::json::field;
  return core::json::record<KeptRecords>("KeptRecords", field("records", &KeptRecords::records));
}

// The file is a handful of records; anything far larger is no file of the hub's.
constexpr std::size_t kLargestFile = 16 * 1024 * 1024;

KeptJob kept_job(const Job& job) { return KeptJob{job.id, job.created_at, std::nullopt}; }

KeptRecord kept(const LateRecord& record) {
  KeptRecord out{.at_ms = record.at_ms};
  for (const auto& outcome : record.sent.outcomes) {
    out.ran.push_back(KeptJob{outcome.id, outcome.created_at, outcome.failure});
  }
  for (const auto& job : record.sent.dropped) out.dropped.push_back(kept_job(job));
  for (const auto& job : record.sent.pulses_kept) out.pulses_kept.push_back(kept_job(job));
  return out;
}

std::optional<outbox::Owner> owner_of(const Job& job) {
  if (!job.caller || !job.key) return std::nullopt;
  return outbox::Owner{*job.caller, *job.key};
}

// The record again, of the jobs among `owed` (by id) that it names with their moment.
LateRecord late(const KeptRecord& record, const std::map<std::int64_t, Job>& owed) {
  const auto row = [&](const KeptJob& job) -> const Job* {
    const auto at = owed.find(job.id);
    if (at == owed.end() || at->second.created_at != job.created_at) return nullptr;
    return &at->second;
  };
  LateRecord out{.at_ms = record.at_ms};
  for (const auto& job : record.ran) {
    if (const Job* found = row(job)) {
      out.sent.outcomes.push_back(outbox::Sent::Outcome{.id = found->id,
                                                        .created_at = found->created_at,
                                                        .failure = job.failure,
                                                        .owner = owner_of(*found)});
    }
  }
  for (const auto& job : record.dropped) {
    if (const Job* found = row(job)) out.sent.dropped.push_back(*found);
  }
  for (const auto& job : record.pulses_kept) {
    if (const Job* found = row(job)) out.sent.pulses_kept.push_back(*found);
  }
  return out;
}

std::expected<std::vector<LateRecord>, std::string> read_records(const std::filesystem::path& path,
                                                                 const store::Store& store) {
  auto text = core::read_own_file(path, "the waiting print records", kLargestFile);
  if (!text) {
    if (text.error().kind == core::OwnFileError::Kind::missing) return {};
    return std::unexpected(text.error().text);
  }
  auto file = core::json::read<KeptRecords>(*text);
  if (!file) return std::unexpected("cannot read " + path.string() + ": " + file.error().text());
  std::vector<std::int64_t> ids;
  for (const auto& record : file->records) {
    for (const auto* jobs : {&record.ran, &record.dropped, &record.pulses_kept}) {
      for (const auto& job : *jobs) ids.push_back(job.id);
    }
  }
  auto rows = [&]() -> store::StoreResult<std::vector<Job>> {
    KELPO_TRY_ASSIGN(auto db, store.acquire());
    return store::outbox::owed_among(db, ids);
  }();
  if (!rows) return std::unexpected(rows.error().text());
  std::map<std::int64_t, Job> owed;
  for (auto& job : *rows) owed.emplace(job.id, std::move(job));
  std::vector<LateRecord> records;
  for (const auto& record : file->records) {
    auto again = late(record, owed);
    if (!again.sent.outcomes.empty() || !again.sent.dropped.empty()) {
      records.push_back(std::move(again));
    }
  }
  return records;
}

// The rename that put the file in place survives a power cut only once its folder is synced.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

std::expected<void, std::string> write_records(const std::filesystem::path& folder,
                                               const std::string& text) {
  auto written = write_file_atomically(folder / kWaitingRecordsFile, text, kPrivateFileMode);
  if (written) sync_folder(folder);
  return written;
}

bool make_room_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return false;
  // Blocks of its own, so that removing it frees them (not a sparse file).
  const bool made = ::posix_fallocate(fd, 0, kWaitingRecordsRoom) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!made) ::unlink(path.c_str());
  return made;
}

}  // namespace

std::expected<void, std::string> save_waiting_records(const std::filesystem::path& folder,
                                                      const std::vector<LateRecord>& records) {
  const auto path = folder / kWaitingRecordsFile;
  if (records.empty()) {
    std::error_code ignored;  // a file left names jobs no longer owed, which a start skips
    std::filesystem::remove(path, ignored);
    return {};
  }
  KeptRecords file;
  for (const auto& record : records) file.records.push_back(kept(record));
  const std::string text = core::json::write(file);
  auto written = write_records(folder, text);
  if (written) return written;
  // A full disk: the room kept for this file is given up to it.
  std::error_code ec;
  if (!std::filesystem::remove(folder / kWaitingRecordsRoomFile, ec)) return written;
  return write_records(folder, text);
}

std::vector<LateRecord> load_waiting_records(const std::filesystem::path& folder,
                                             const store::Store& store) {
  const auto path = folder / kWaitingRecordsFile;
  auto records = read_records(path, store);
  if (!records) {
    logger()->warn("the waiting print records are not read, their jobs may print again: {}",
                   records.error());
    return {};
  }
  return std::move(*records);
}

void keep_waiting_records_room(const std::filesystem::path& folder) {
  const auto path = folder / kWaitingRecordsRoomFile;
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || ec) return;
  (void)make_room_file(path);
}

}  // namespace kelpo::hub
