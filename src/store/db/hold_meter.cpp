#include "store/db/hold_meter.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace kelpo::store::db {

namespace {

constexpr std::size_t kFileBytes = 4096;
static_assert(sizeof(HoldTotals) == 4 * sizeof(std::uint64_t) && sizeof(HoldTotals) <= kFileBytes);

std::int64_t read_clock(clockid_t clock) {
  timespec at{};
  ::clock_gettime(clock, &at);
  return std::int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec;
}

// Off the CPU between two marks of one thread: the wall time it did not run.
std::uint64_t off_cpu(HoldMeter::Mark from, HoldMeter::Mark to) {
  const std::int64_t off = (to.wall_ns - from.wall_ns) - (to.cpu_ns - from.cpu_ns);
  return off > 0 ? static_cast<std::uint64_t>(off) : 0;
}

// A reader in another process reads the counter while it is written: each store is whole.
void add(std::uint64_t& counter, std::uint64_t amount) {
  std::atomic_ref<std::uint64_t>(counter).fetch_add(amount, std::memory_order_relaxed);
}

}  // namespace

HoldMeter::Mark HoldMeter::now() {
  return {read_clock(CLOCK_MONOTONIC), read_clock(CLOCK_THREAD_CPUTIME_ID)};
}

std::unique_ptr<HoldMeter> HoldMeter::from_environment() {
  const char* path = std::getenv("KELPO_WRITER_HOLDS_FILE");
  if (path == nullptr || *path == '\0') return nullptr;
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  void* mapped = MAP_FAILED;
  if (::ftruncate(fd, kFileBytes) == 0) {
    mapped = ::mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  if (mapped == MAP_FAILED) return nullptr;
  return std::unique_ptr<HoldMeter>(new HoldMeter(static_cast<HoldTotals*>(mapped)));
}

HoldMeter::~HoldMeter() { ::munmap(totals_, kFileBytes); }

void HoldMeter::held(Mark from, Mark to, Mark commit_from, Mark commit_to) {
  add(totals_->holds, 1);
  add(totals_->held_ns, static_cast<std::uint64_t>(to.wall_ns - from.wall_ns));
  add(totals_->off_cpu_ns, off_cpu(from, to));
  add(totals_->commit_off_cpu_ns, off_cpu(commit_from, commit_to));
}

}  // namespace kelpo::store::db
