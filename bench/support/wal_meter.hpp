#pragma once

// Counts the pages another process writes to a database's write-ahead log, by watching the log's
// index (the -shm file SQLite shares between the connections of every process): its header holds
// how many frames the log has, each frame one page, and a salt that changes whenever the log
// starts again from its beginning. A thread looks every millisecond; a look that finds fewer
// frames than the last one or another salt counts every frame it finds as new, so the frames
// committed between the last look and a restart (about a millisecond of commits) go uncounted.
// The log's peak length on disk is sampled too.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

namespace kelpo::bench {

class WalMeter {
 public:
  explicit WalMeter(std::filesystem::path database);
  ~WalMeter();
  WalMeter(const WalMeter&) = delete;
  WalMeter& operator=(const WalMeter&) = delete;

  // Frames (pages) written to the log since the meter started; take differences around a part.
  std::uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }
  // The log file's largest size seen, in bytes.
  std::uintmax_t peak_bytes() const { return peak_.load(std::memory_order_relaxed); }

  // A frame is a page plus its 24-byte header.
  static constexpr std::uint64_t kFrameBytes = 4096 + 24;

 private:
  void run();

  const std::filesystem::path wal_;
  const std::filesystem::path shm_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uintmax_t> peak_{0};
  std::thread thread_;
};

}  // namespace kelpo::bench
