#include "store/deflate.hpp"

#include <zlib.h>

#include <array>
#include <cstddef>

#include "core/fault.hpp"

namespace kelpo::store::deflate {

namespace {

// zlib takes non-const pointers to its input but never writes through them.
Bytef* input_of(const void* bytes) { return static_cast<Bytef*>(const_cast<void*>(bytes)); }

// A 4 KiB window and a small hash table: what the store deflates is a few KiB, and zlib's
// default state (a 32 KiB window, 64 KiB of hash chains) costs more to set up than to use on
// it: some 5 times the time for the same size within 1 percent.
constexpr int kWindowBits = 12;
constexpr int kMemLevel = 6;

// How many prepared streams a thread keeps: a request prepares its answer and, at most, a few
// more of its own before its write.
constexpr std::size_t kPrepared = 4;

// One thread's stream, set up once and reset for each call (a reset stream compresses as a new
// one does), with the streams it prepared.
class Compressor {
 public:
  Compressor() {
    if (deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      core::fault("zlib could not start a deflate stream");
    }
  }
  ~Compressor() { deflateEnd(&z_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  std::vector<std::uint8_t> compress(std::string_view bytes) {
    if (const Prepared* p = prepared_for(bytes)) return p->stream;
    std::vector<std::uint8_t> out;
    run(bytes, out);
    return out;
  }

  void prepare(std::string_view bytes) {
    if (prepared_for(bytes) != nullptr) return;
    Prepared& slot = prepared_[next_];
    next_ = (next_ + 1) % kPrepared;
    slot.bytes.assign(bytes);
    run(bytes, slot.stream);
    slot.used = true;
  }

 private:
  struct Prepared {
    bool used = false;
    std::string bytes;
    std::vector<std::uint8_t> stream;
  };

  const Prepared* prepared_for(std::string_view bytes) const {
    for (const Prepared& p : prepared_) {
      if (p.used && p.bytes == bytes) return &p;
    }
    return nullptr;
  }

  void run(std::string_view bytes, std::vector<std::uint8_t>& out) {
    if (deflateReset(&z_) != Z_OK) core::fault("zlib could not reset a deflate stream");
    out.resize(deflateBound(&z_, static_cast<uLong>(bytes.size())));
    z_.next_in = input_of(bytes.data());
    z_.avail_in = static_cast<uInt>(bytes.size());
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = ::deflate(&z_, Z_FINISH);
    out.resize(z_.total_out);
    z_.next_in = nullptr;
    z_.next_out = nullptr;
    if (rc != Z_STREAM_END) core::fault("zlib could not deflate into its own bound");
  }

  z_stream z_{};
  std::array<Prepared, kPrepared> prepared_;
  std::size_t next_ = 0;
};

Compressor& this_threads() {
  thread_local Compressor compressor;
  return compressor;
}

}  // namespace

std::vector<std::uint8_t> compress(std::string_view bytes) {
  return this_threads().compress(bytes);
}

void prepare(std::string_view bytes) { this_threads().prepare(bytes); }

std::optional<std::string> inflate(std::span<const std::uint8_t> stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = input_of(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = ::inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }  // a stream cut short ends in Z_BUF_ERROR, a damaged one in Z_DATA_ERROR
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace kelpo::store::deflate
