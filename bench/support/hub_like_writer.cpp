#include "support/hub_like_writer.hpp"

#include <chrono>
#include <stdexcept>

namespace kelpo::bench {

store::db::ConnectOptions HubLikeWriter::settings(const std::filesystem::path& file) {
  // As Store::open and Store::open_with set them for the writer.
  store::db::ConnectOptions settings;
  settings.path = file;
  settings.journal_mode = store::db::JournalMode::Wal;
  settings.synchronous = store::db::Synchronous::Full;  // every commit synced, as the writer's
  settings.foreign_keys = true;
  settings.busy_timeout = std::chrono::seconds(5);
  settings.automatic_checkpoint = false;
  settings.journal_size_limit = 16 * 1024 * 1024;
  settings.temp_in_memory = true;  // a savepoint's journal stays in memory
  return settings;
}

HubLikeWriter::HubLikeWriter(const std::filesystem::path& file) {
  const auto settings = HubLikeWriter::settings(file);
  checkpointer_ = std::make_unique<store::db::Checkpointer>(settings);
  auto opened = store::db::Connection::open(settings);
  if (!opened) throw std::runtime_error("cannot open the raw database: " + opened.error().text());
  connection_ = std::move(*opened);
  // A commit reports the log's length after it: the log grew by its pages, unless it began
  // again from its start (restarted or cut back), when it holds the commit's pages alone.
  connection_->on_wal_commit([this](store::db::Connection& writer, int frames) {
    commit_frames_.push_back(frames >= log_frames_ ? frames - log_frames_ : frames);
    log_frames_ = frames;
    checkpointer_->committed(writer, frames);
  });
}

// The connection closes first: no commit reports to a checkpointer that is gone, and the
// checkpointer's thread then stops.
HubLikeWriter::~HubLikeWriter() { connection_.reset(); }

}  // namespace kelpo::bench
