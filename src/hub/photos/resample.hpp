#pragma once

#include "hub/photos/geometry.hpp"
#include "hub/photos/vips_runtime.hpp"

// Resampling to an exact size with the Catmull-Rom cubic (B = 0, C = 1/2), the kernel widened
// by the reduction factor, one direction after the other. Apart from the photo code only tests
// include this (it exposes the image library's types).
namespace kelpo::hub::photos {

// `image` (float samples, so nothing is rounded between the two passes, and borrowed: the
// caller keeps its reference) reduced to exactly `target`, which is no larger than the image in
// either direction. Samples are not clamped: overshoot at edges is the caller's to clamp. The
// result is lazy: the library's failures, a damaged source included, show when its pixels are
// pulled, or as null here when an operation cannot even be set up. Needs `vips()`; throws
// core::Fault when the library gives any other size.
Image resample_catmull_rom(VipsImage* image, PixelSize target);

}  // namespace kelpo::hub::photos
