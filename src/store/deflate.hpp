#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// zlib streams for bytes the store keeps but rarely reads back (stored answers, the payloads of
// the events that carry an order). Thread-safe:
// each call has its own stream.
namespace kelpo::store::deflate {

// `bytes` as a zlib stream at the fastest level, with a small window: a store write pays some
// 10 microseconds a kilobyte.
std::vector<std::uint8_t> compress(std::string_view bytes);

// The bytes of a zlib stream made by `compress`; nothing when `stream` is not one (cut short,
// damaged, or with bytes after its end).
std::optional<std::string> inflate(std::span<const std::uint8_t> stream);

}  // namespace kelpo::store::deflate
