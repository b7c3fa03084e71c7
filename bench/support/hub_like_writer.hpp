#pragma once

// The raw side of the order benchmark's per-step ceiling, written under the hub's own log
// rules: one connection opened with the settings the store gives its writer (WAL, synchronous
// NORMAL, foreign keys, a 5 s busy timeout, SQLite's automatic checkpoint off, the log cut back
// to 16 MiB) and the store's own checkpointer wired to it as the store wires its writer: every
// commit reports the log's length to it (a passive copy on the checkpointer's thread past 1,000
// frames, a truncate after writes pause), and before each transaction the writer restarts a log
// that a copy left longer than 16 MiB. The statements then pay what the hub's writer pays for
// its log, and no inline checkpoint the hub does not run.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "store/db/checkpointer.hpp"
#include "store/db/connection.hpp"

namespace kelpo::bench {

class HubLikeWriter {
 public:
  // Opens the existing database `file`; throws std::runtime_error when it cannot.
  explicit HubLikeWriter(const std::filesystem::path& file);
  // The settings the store gives its writer, for the existing database `file`.
  static store::db::ConnectOptions settings(const std::filesystem::path& file);
  ~HubLikeWriter();
  HubLikeWriter(const HubLikeWriter&) = delete;
  HubLikeWriter& operator=(const HubLikeWriter&) = delete;

  sqlite3* handle() const { return connection_->handle(); }
  // Call before each BEGIN: the checkpointer's restart of a long log, as the store's group
  // commit calls it before each group.
  void before_transaction() { checkpointer_->before_write(*connection_); }
  // The pages each commit since the last call wrote to the log, in commit order.
  std::vector<int> take_commit_frames() { return std::exchange(commit_frames_, {}); }

 private:
  std::unique_ptr<store::db::Checkpointer> checkpointer_;
  std::unique_ptr<store::db::Connection> connection_;
  int log_frames_ = 0;  // the log's length after the last commit
  std::vector<int> commit_frames_;
};

}  // namespace kelpo::bench
