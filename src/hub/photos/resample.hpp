#pragma once

#include <vips/vips8>

#include "hub/photos/geometry.hpp"

// Resampling to an exact size with the Catmull-Rom cubic (B = 0, C = 1/2), the kernel widened
// by the reduction factor, one direction after the other. Apart from the photo code only tests
// include this (it exposes the image library's types).
namespace kelpo::hub::photos {

// `image` (float samples, so nothing is rounded between the two passes) reduced to exactly
// `target`, which is no larger than the image in either direction. Samples are not clamped:
// overshoot at edges is the caller's to clamp. Throws vips::VError when the library fails and
// core::Fault when it gives any other size.
vips::VImage resample_catmull_rom(const vips::VImage& image, PixelSize target);

}  // namespace kelpo::hub::photos
