#include "hub/photos/resample.hpp"

#include "core/fault.hpp"

namespace kelpo::hub::photos {

namespace {

// gap 0: no box pre-shrink before the kernel, which would average whole blocks of pixels
// instead of weighing them by the cubic. The factor is a double and the gap too: the options
// are read back by their declared types.
Image reduced(VipsImage* image, bool horizontal, double factor) {
  const VipsFunctions& lib = *vips();
  VipsImage* out = nullptr;
  const int failed =
      horizontal
          ? lib.vips_reduceh(image, &out, factor, "kernel", VIPS_KERNEL_CUBIC, "gap", 0.0, nullptr)
          : lib.vips_reducev(image, &out, factor, "kernel", VIPS_KERNEL_CUBIC, "gap", 0.0, nullptr);
  return Image(failed == 0 ? out : nullptr);
}

}  // namespace

Image resample_catmull_rom(VipsImage* image, PixelSize target) {
  const VipsFunctions& lib = *vips();
  const auto width = static_cast<std::uint32_t>(lib.vips_image_get_width(image));
  const auto height = static_cast<std::uint32_t>(lib.vips_image_get_height(image));
  // The factor per direction is the exact ratio of the two sizes, so the library's own rounding
  // of size / factor lands on the target. Horizontal first: the vertical pass then reads short
  // rows, which keeps its line buffers, and so the memory a large image needs, small.
  Image out;
  // Borrowed until the first pass gives an image of its own.
  VipsImage* current = image;
  if (target.width != width) {
    out = reduced(current, true, double(width) / target.width);
    if (!out) return out;
    current = out.get();
  }
  if (target.height != height) {
    out = reduced(current, false, double(height) / target.height);
    if (!out) return out;
  }
  if (!out) {
    // Nothing to reduce: the caller still gets a reference of its own.
    VipsImage* same = nullptr;
    if (lib.vips_copy(image, &same, nullptr) != 0) return out;
    out.reset(same);
  }
  if (static_cast<std::uint32_t>(lib.vips_image_get_width(out.get())) != target.width ||
      static_cast<std::uint32_t>(lib.vips_image_get_height(out.get())) != target.height) {
    core::fault("resampling missed its target size");
  }
  return out;
}

}  // namespace kelpo::hub::photos
