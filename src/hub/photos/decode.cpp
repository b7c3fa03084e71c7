#include "hub/photos/decode.hpp"

#include <cstring>
#include <memory>

#include "hub/photos/resample.hpp"
#include "hub/photos/vips_runtime.hpp"

namespace kelpo::hub::photos {

namespace {

struct GFree {
  void operator()(void* memory) const { vips()->g_free(memory); }
};

// The loader named by the sniffed format, never the library's own guess. Sequential access
// keeps the load lazy (only the header is read until pixels are pulled) and streams the pixels
// through the resampler instead of decoding the whole image into memory or, for large
// random-access images, into a temporary file. Failing on errors (truncation included) refuses
// damaged uploads instead of padding them with grey. The library reads `data` in place for as
// long as the image lives. Null when the header does not read.
Image open_lazily(std::span<const std::uint8_t> data, ImageFormat format) {
  const VipsFunctions& lib = *vips();
  void* bytes = const_cast<std::uint8_t*>(data.data());
  VipsImage* image = nullptr;
  int failed = -1;
  switch (format) {
    case ImageFormat::jpeg:
      // The orientation tag is not applied: the pixels are taken as stored.
      failed =
          lib.vips_jpegload_buffer(bytes, data.size(), &image, "access", VIPS_ACCESS_SEQUENTIAL,
                                   "fail_on", VIPS_FAIL_ON_ERROR, "autorotate", FALSE, nullptr);
      break;
    case ImageFormat::png:
      failed = lib.vips_pngload_buffer(bytes, data.size(), &image, "access", VIPS_ACCESS_SEQUENTIAL,
                                       "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::webp:
      // An animation gives its first frame.
      failed =
          lib.vips_webpload_buffer(bytes, data.size(), &image, "access", VIPS_ACCESS_SEQUENTIAL,
                                   "fail_on", VIPS_FAIL_ON_ERROR, "n", 1, nullptr);
      break;
  }
  return Image(failed == 0 ? image : nullptr);
}

bool handled_pixel_format(VipsImage* image, ImageFormat format) {
  const VipsFunctions& lib = *vips();
  const VipsBandFormat sample = lib.vips_image_get_format(image);
  if (sample != VIPS_FORMAT_UCHAR && sample != VIPS_FORMAT_USHORT) return false;
  const int bands = lib.vips_image_get_bands(image);
  if (bands < 1 || bands > 4) return false;
  // A four-channel JPEG is CMYK; turning it into RGB would need colour management.
  return !(format == ImageFormat::jpeg && bands == 4);
}

std::optional<FittedPixels> fitted(std::span<const std::uint8_t> data, ImageFormat format,
                                   std::uint32_t largest_width) {
  const VipsFunctions& lib = *vips();
  const Image image = open_lazily(data, format);
  if (!image) return std::nullopt;
  const PixelSize size{static_cast<std::uint32_t>(lib.vips_image_get_width(image.get())),
                       static_cast<std::uint32_t>(lib.vips_image_get_height(image.get()))};
  if (!handled_pixel_format(image.get(), format)) return std::nullopt;
  const VipsBandFormat sample = lib.vips_image_get_format(image.get());
  const int bands = lib.vips_image_get_bands(image.get());
  const std::uint64_t bytes_per_pixel =
      static_cast<std::uint64_t>(bands) * lib.vips_format_sizeof(sample);
  if (!within_decoding_limits(size, bytes_per_pixel)) return std::nullopt;

  FittedPixels fitted;
  fitted.size = fit_into_box(size, largest_width);
  fitted.bands = bands;
  fitted.sample_max = sample == VIPS_FORMAT_USHORT ? 65535.0f : 255.0f;
  VipsImage* cast = nullptr;
  if (lib.vips_cast(image.get(), &cast, VIPS_FORMAT_FLOAT, nullptr) != 0) return std::nullopt;
  Image pixels(cast);
  if (fitted.size != size) {
    pixels = resample_catmull_rom(pixels.get(), fitted.size);
    if (!pixels) return std::nullopt;
  }

  // Pulling the pixels is what decodes; a damaged file fails here.
  std::size_t length = 0;
  const std::unique_ptr<void, GFree> memory(lib.vips_image_write_to_memory(pixels.get(), &length));
  if (!memory) return std::nullopt;
  fitted.samples.resize(length / sizeof(float));
  std::memcpy(fitted.samples.data(), memory.get(), fitted.samples.size() * sizeof(float));
  return fitted;
}

}  // namespace

std::optional<FittedPixels> decode_fitted(std::span<const std::uint8_t> data, ImageFormat format,
                                          std::uint32_t largest_width) {
  auto result = fitted(data, format, largest_width);
  // The library keeps the reason of a failure in a process-wide buffer; nobody is told it.
  if (!result) vips()->vips_error_clear();
  return result;
}

}  // namespace kelpo::hub::photos
