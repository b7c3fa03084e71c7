#include "hub/photos/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace kelpo::hub::photos {

bool within_decoding_limits(PixelSize size, std::uint64_t bytes_per_pixel) {
  if (size.width > max_side || size.height > max_side) return false;
  // Both sides are at most 12,000 here, so the product cannot overflow for any sane pixel size.
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  return bytes_per_pixel <= max_decoded_bytes && pixels * bytes_per_pixel <= max_decoded_bytes;
}

PixelSize fit_into_box(PixelSize size, std::uint32_t largest_width) {
  const double box_width = largest_width;
  const double box_height = 2.0 * largest_width;
  if (size.width <= box_width && size.height <= box_height) return size;
  const double ratio = std::min(box_width / size.width, box_height / size.height);
  // std::round rounds halves away from zero; a sliver of an image still keeps one pixel.
  const auto scaled = [ratio](std::uint32_t side) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(side * ratio)));
  };
  return {scaled(size.width), scaled(size.height)};
}

}  // namespace kelpo::hub::photos
