#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hub/photos/geometry.hpp"
#include "hub/photos/image_format.hpp"

// Decoding an image and fitting it into its box, under the decoding limits.
namespace kelpo::hub::photos {

// The fitted image in the decoder's own channels (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA) and
// range (0 to `sample_max`, 255 or 65535), interleaved, rows top to bottom. Float because
// resampling leaves fractions and overshoot; nothing is clamped yet.
struct FittedPixels {
  PixelSize size;
  int bands = 0;
  float sample_max = 0;
  std::vector<float> samples;
};

// Reads the header of `data` (which holds `format`, as sniffed), refuses it unless its size and
// decoded size are within the limits, then decodes it and fits it into the box `largest_width`
// wide and twice that tall. None for anything that is not a decodable image within the limits
// (damaged or truncated data, CMYK JPEG, a pixel format other than 8 or 16 bits). Orientation
// tags and colour profiles are ignored. Needs `vips_ready()`; `data` must stay alive during
// the call only. Any thread; throws core::Fault only for a resampling size slip.
std::optional<FittedPixels> decode_fitted(std::span<const std::uint8_t> data, ImageFormat format,
                                          std::uint32_t largest_width);

}  // namespace kelpo::hub::photos
