#include "hub/photos/resample.hpp"

#include "core/fault.hpp"

namespace kelpo::hub::photos {

namespace {

vips::VOption* catmull_rom() {
  // gap 0: no box pre-shrink before the kernel, which would average whole blocks of pixels
  // instead of weighing them by the cubic.
  return vips::VImage::option()->set("kernel", VIPS_KERNEL_CUBIC)->set("gap", 0.0);
}

}  // namespace

vips::VImage resample_catmull_rom(const vips::VImage& image, PixelSize target) {
  const auto width = static_cast<std::uint32_t>(image.width());
  const auto height = static_cast<std::uint32_t>(image.height());
  vips::VImage out = image;
  // The factor per direction is the exact ratio of the two sizes, so the library's own rounding
  // of size / factor lands on the target. Horizontal first: the vertical pass then reads short
  // rows, which keeps its line buffers, and so the memory a large image needs, small.
  if (target.width != width) out = out.reduceh(double(width) / target.width, catmull_rom());
  if (target.height != height) out = out.reducev(double(height) / target.height, catmull_rom());
  if (static_cast<std::uint32_t>(out.width()) != target.width ||
      static_cast<std::uint32_t>(out.height()) != target.height) {
    core::fault("resampling missed its target size");
  }
  return out;
}

}  // namespace kelpo::hub::photos
