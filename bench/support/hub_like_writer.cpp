#include "support/hub_like_writer.hpp"

#include <chrono>
#include <stdexcept>

namespace kelpo::bench {

HubLikeWriter::HubLikeWriter(const std::filesystem::path& file) {
  // As Store::open and Store::open_with set them for the writer.
  store::db::ConnectOptions settings;
  settings.path = file;
  settings.journal_mode = store::db::JournalMode::Wal;
  settings.synchronous = store::db::Synchronous::Normal;
  settings.foreign_keys = true;
  settings.busy_timeout = std::chrono::seconds(5);
  settings.automatic_checkpoint = false;
  settings.journal_size_limit = 16 * 1024 * 1024;
  checkpointer_ = std::make_unique<store::db::Checkpointer>(settings);
  auto opened = store::db::Connection::open(settings);
  if (!opened) throw std::runtime_error("cannot open the raw database: " + opened.error().text());
  connection_ = std::move(*opened);
  connection_->on_wal_commit(
      [checkpointer = checkpointer_.get()](store::db::Connection& writer, int frames) {
        checkpointer->committed(writer, frames);
      });
}

// The connection closes first: no commit reports to a checkpointer that is gone, and the
// checkpointer's thread then stops.
HubLikeWriter::~HubLikeWriter() { connection_.reset(); }

}  // namespace kelpo::bench
