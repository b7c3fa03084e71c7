#include "support/wal_meter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>

namespace kelpo::bench {

namespace {

// The index header as SQLite lays it out, twice in a row at the file's start (a writer updates
// both; a look that finds them different caught it midway and tries again later).
struct IndexHeader {
  std::uint32_t version;
  std::uint32_t unused;
  std::uint32_t change;
  std::uint8_t is_init;
  std::uint8_t big_endian_checksum;
  std::uint16_t page_size;
  std::uint32_t frames;
  std::uint32_t pages;
  std::uint32_t frame_checksum[2];
  std::uint32_t salt[2];
  std::uint32_t checksum[2];
};
static_assert(sizeof(IndexHeader) == 48);

}  // namespace

WalMeter::WalMeter(std::filesystem::path database)
    : wal_(database.string() + "-wal"),
      shm_(database.string() + "-shm"),
      thread_([this] { run(); }) {}

WalMeter::~WalMeter() {
  stop_ = true;
  thread_.join();
}

void WalMeter::run() {
  int fd = -1;
  bool seen = false;
  std::uint32_t last_frames = 0;
  std::array<std::uint32_t, 2> last_salt{};
  int looks = 0;
  while (!stop_.load(std::memory_order_relaxed)) {
    if (fd < 0) fd = ::open(shm_.c_str(), O_RDONLY | O_CLOEXEC);
    std::array<IndexHeader, 2> copies{};
    if (fd >= 0 && ::pread(fd, copies.data(), sizeof copies, 0) == sizeof copies &&
        std::memcmp(&copies[0], &copies[1], sizeof(IndexHeader)) == 0 && copies[0].is_init) {
      const IndexHeader& h = copies[0];
      const std::array<std::uint32_t, 2> salt{h.salt[0], h.salt[1]};
      if (seen) {
        const bool restarted = salt != last_salt || h.frames < last_frames;
        frames_.fetch_add(restarted ? h.frames : h.frames - last_frames, std::memory_order_relaxed);
      }
      seen = true;
      last_frames = h.frames;
      last_salt = salt;
    }
    if (++looks % 20 == 0) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(wal_, ec);
      if (!ec && size > peak_.load(std::memory_order_relaxed)) peak_ = size;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace kelpo::bench
