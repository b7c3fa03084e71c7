#pragma once

#include <cstdint>

// The size arithmetic of photo processing: what an image may be before it is decoded, and the
// size it is scaled to. Pure functions, any thread.
namespace kelpo::hub::photos {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

inline constexpr std::uint32_t max_side = 12'000;
inline constexpr std::uint64_t max_decoded_bytes = 512ull * 1024 * 1024;

// Whether an image of this size, decoded at `bytes_per_pixel` (bands × bytes per sample of the
// decoder's pixel format), stays within the decoding limits: at most 12,000 pixels a side and
// at most 512 MiB decoded. Checked from the header, before any pixel is decoded.
bool within_decoding_limits(PixelSize size, std::uint64_t bytes_per_pixel);

// The size of `size` fitted into a box `largest_width` wide and twice that tall: unchanged when
// it fits (never enlarged), otherwise scaled by the smaller of the two ratios with each side
// rounded half away from zero and kept at least 1.
PixelSize fit_into_box(PixelSize size, std::uint32_t largest_width);

}  // namespace kelpo::hub::photos
