#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Turning decoded (and possibly resampled) samples into the 8-bit RGB the JPEG encoder takes,
// with transparency laid onto white. Pure functions, any thread.
namespace kelpo::hub::photos {

// One colour sample c with alpha a laid onto white: (c × a + 255 × (255 − a)) / 255, the division
// truncating. Opaque keeps c, fully transparent gives 255.
constexpr std::uint8_t flatten_sample(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>((unsigned{c} * a + 255u * (255u - a)) / 255u);
}

// Interleaved samples of `bands` channels (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA) whose range is
// 0 to `sample_max` (255 or 65535), held as floats because resampling leaves fractions and may
// overshoot. Each sample is clamped to its range and rounded to the nearest integer, 16-bit
// samples are scaled to 8 bits, grey fills all three colours, a missing alpha is opaque, and
// every pixel is flattened onto white. Gives three bytes per pixel in the same pixel order.
// `samples.size()` must be a multiple of `bands`, and `bands` within 1 to 4.
std::vector<std::uint8_t> to_rgb_on_white(std::span<const float> samples, int bands,
                                          float sample_max);

}  // namespace kelpo::hub::photos
