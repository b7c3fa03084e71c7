#include "hub/photos/flatten.hpp"

#include <algorithm>
#include <cmath>

namespace kelpo::hub::photos {

namespace {

std::uint8_t to_8_bits(float sample, float sample_max) {
  const auto level = static_cast<std::uint32_t>(std::lround(std::clamp(sample, 0.0f, sample_max)));
  if (sample_max <= 255.0f) return static_cast<std::uint8_t>(level);
  // 16-bit to 8-bit with rounding, so that 65535 stays 255 and mid-grey stays mid-grey.
  return static_cast<std::uint8_t>((level * 255u + 32767u) / 65535u);
}

}  // namespace

std::vector<std::uint8_t> to_rgb_on_white(std::span<const float> samples, int bands,
                                          float sample_max) {
  const std::size_t step = static_cast<std::size_t>(bands);
  const bool grey = bands <= 2;
  const bool has_alpha = bands == 2 || bands == 4;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(samples.size() / step * 3);
  for (std::size_t at = 0; at + step <= samples.size(); at += step) {
    const std::uint8_t alpha = has_alpha ? to_8_bits(samples[at + step - 1], sample_max) : 255;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const std::uint8_t colour = to_8_bits(samples[at + (grey ? 0 : channel)], sample_max);
      rgb.push_back(flatten_sample(colour, alpha));
    }
  }
  return rgb;
}

}  // namespace kelpo::hub::photos
