#pragma once

// What the writer's holders spend off the CPU while they hold it: the time a request kept every
// writer behind it waiting on the disk (or on a core) rather than working. Asked for by naming a
// file in $KELPO_WRITER_HOLDS_FILE (a benchmark of the hub does): the totals are kept in that
// file, mapped shared, so another process reads them as they grow, with no call into the hub.
// Unasked, nothing is measured.
//
// The file holds four little-endian 64-bit counters from its start (HoldTotals, in order); each
// is written whole, so a reader sees each one as some holder left it.

#include <cstdint>
#include <memory>

namespace kelpo::store::db {

struct HoldTotals {
  std::uint64_t holds = 0;              // writer holds ended
  std::uint64_t held_ns = 0;            // wall time they held it
  std::uint64_t off_cpu_ns = 0;         // of which the holder was off the CPU
  std::uint64_t commit_off_cpu_ns = 0;  // of which inside a group's COMMIT (its sync of the log)
};

class HoldMeter {
 public:
  // A moment on the calling thread: the wall clock and the thread's own CPU time.
  struct Mark {
    std::int64_t wall_ns = 0;
    std::int64_t cpu_ns = 0;
  };
  static Mark now();

  // The meter $KELPO_WRITER_HOLDS_FILE names (made 0600 when missing), or none when it is unset
  // or the file cannot be mapped.
  static std::unique_ptr<HoldMeter> from_environment();
  ~HoldMeter();
  HoldMeter(const HoldMeter&) = delete;
  HoldMeter& operator=(const HoldMeter&) = delete;

  // One hold of the writer ended; `commit` is the part of it inside a COMMIT (zero marks when the
  // hold committed nothing). One holder at a time calls these, as one holds the writer.
  void held(Mark from, Mark to, Mark commit_from, Mark commit_to);

 private:
  explicit HoldMeter(HoldTotals* totals) : totals_(totals) {}
  HoldTotals* totals_;  // the mapped file
};

}  // namespace kelpo::store::db
