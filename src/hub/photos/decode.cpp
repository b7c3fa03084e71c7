#include "hub/photos/decode.hpp"

#include <vips/vips8>

#include <cstring>
#include <memory>

#include "hub/photos/resample.hpp"

namespace kelpo::hub::photos {

namespace {

using vips::VImage;

struct BlobUnref {
  void operator()(VipsBlob* blob) const { vips_area_unref(reinterpret_cast<VipsArea*>(blob)); }
};
struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

// Sequential access keeps the load lazy (only the header is read until pixels are pulled) and
// streams the pixels through the resampler instead of decoding the whole image into memory or,
// for large random-access images, into a temporary file. Failing on errors (truncation
// included) refuses damaged uploads instead of padding them with grey.
vips::VOption* load_options() {
  return VImage::option()
      ->set("access", VIPS_ACCESS_SEQUENTIAL)
      ->set("fail_on", VIPS_FAIL_ON_ERROR);
}

// The loader named by the sniffed format, never the library's own guess.
VImage open_lazily(VipsBlob* blob, ImageFormat format) {
  switch (format) {
    case ImageFormat::jpeg:
      // The orientation tag is not applied: the pixels are taken as stored.
      return VImage::jpegload_buffer(blob, load_options()->set("autorotate", false));
    case ImageFormat::png:
      return VImage::pngload_buffer(blob, load_options());
    case ImageFormat::webp:
      // An animation gives its first frame.
      return VImage::webpload_buffer(blob, load_options()->set("n", 1));
  }
  throw vips::VError("unknown image format");
}

bool handled_pixel_format(const VImage& image, ImageFormat format) {
  const VipsBandFormat sample = image.format();
  if (sample != VIPS_FORMAT_UCHAR && sample != VIPS_FORMAT_USHORT) return false;
  const int bands = image.bands();
  if (bands < 1 || bands > 4) return false;
  // A four-channel JPEG is CMYK; turning it into RGB would need colour management.
  return !(format == ImageFormat::jpeg && bands == 4);
}

}  // namespace

std::optional<FittedPixels> decode_fitted(std::span<const std::uint8_t> data, ImageFormat format,
                                          std::uint32_t largest_width) {
  try {
    const std::unique_ptr<VipsBlob, BlobUnref> blob(
        vips_blob_new(nullptr, data.data(), data.size()));
    const VImage image = open_lazily(blob.get(), format);
    const PixelSize size{static_cast<std::uint32_t>(image.width()),
                         static_cast<std::uint32_t>(image.height())};
    if (!handled_pixel_format(image, format)) return std::nullopt;
    const std::uint64_t bytes_per_pixel =
        static_cast<std::uint64_t>(image.bands()) * vips_format_sizeof(image.format());
    if (!within_decoding_limits(size, bytes_per_pixel)) return std::nullopt;

    FittedPixels fitted;
    fitted.size = fit_into_box(size, largest_width);
    fitted.bands = image.bands();
    fitted.sample_max = image.format() == VIPS_FORMAT_USHORT ? 65535.0f : 255.0f;
    VImage pixels = image.cast(VIPS_FORMAT_FLOAT);
    if (fitted.size != size) pixels = resample_catmull_rom(pixels, fitted.size);

    // Pulling the pixels is what decodes; a damaged file fails here.
    std::size_t length = 0;
    const std::unique_ptr<void, GFree> memory(pixels.write_to_memory(&length));
    fitted.samples.resize(length / sizeof(float));
    std::memcpy(fitted.samples.data(), memory.get(), fitted.samples.size() * sizeof(float));
    return fitted;
  } catch (const vips::VError&) {
    // The library keeps the reason in a process-wide buffer; nobody is told it.
    vips_error_clear();
    return std::nullopt;
  }
}

}  // namespace kelpo::hub::photos
