#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hub/photos/geometry.hpp"

// The one JPEG encoding the hub does for photos.
namespace kelpo::hub::photos {

// `rgb` (three bytes per pixel, rows top to bottom, exactly `size`) as a baseline JFIF JPEG:
// YCbCr with every component at full resolution (1 × 1 sampling), the example quantisation
// tables of the JPEG standard scaled the IJG way at `quality` (clamped to 1–100), standard
// Huffman tables, no metadata of any kind. None when the encoder fails. Needs `vips_ready()`;
// any thread.
std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb,
                                                     PixelSize size, std::uint8_t quality);

}  // namespace kelpo::hub::photos
