#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// zlib streams for bytes the store keeps but rarely reads back (stored answers, the payloads of
// the events that carry an order). Thread-safe: each thread compresses with a stream of its own,
// kept and reset between calls, so a call pays no stream setup.
namespace kelpo::store::deflate {

// `bytes` as a zlib stream at the fastest level, with a small window: a store write pays some
// 10 microseconds a kilobyte. The same bytes always give the same stream.
std::vector<std::uint8_t> compress(std::string_view bytes);

// Compresses `bytes` now, on this thread, for a write this thread is about to make: a
// `compress` of the same bytes on this thread then only compares and copies, so the work is
// done before the writer is taken rather than while it is held. The thread keeps the last few
// it was given; a `compress` that finds none of them compresses as always.
void prepare(std::string_view bytes);

// The bytes of a zlib stream made by `compress`; nothing when `stream` is not one (cut short,
// damaged, or with bytes after its end).
std::optional<std::string> inflate(std::span<const std::uint8_t> stream);

}  // namespace kelpo::store::deflate
