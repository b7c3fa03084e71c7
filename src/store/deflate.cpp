#include "store/deflate.hpp"

#include <zlib.h>

#include "core/fault.hpp"

namespace kelpo::store::deflate {

namespace {

// zlib takes non-const pointers to its input but never writes through them.
Bytef* input_of(const void* bytes) { return static_cast<Bytef*>(const_cast<void*>(bytes)); }

}  // namespace

std::vector<std::uint8_t> compress(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, input_of(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_SPEED) != Z_OK) {
    core::fault("zlib could not deflate a buffer of its own bound");
  }
  out.resize(size);
  return out;
}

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
