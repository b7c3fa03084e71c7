#include "hub/photos/jpeg_encoder.hpp"

#include <algorithm>
#include <iterator>
#include <memory>

#include "hub/photos/vips_runtime.hpp"

namespace kelpo::hub::photos {

namespace {

struct GFree {
  void operator()(void* memory) const { vips()->g_free(memory); }
};

// The sRGB 8-bit image of `rgb`, read in place: `rgb` outlives it. Null when the pixels are
// fewer than the size says.
Image srgb_image(std::span<const std::uint8_t> rgb, PixelSize size) {
  const VipsFunctions& lib = *vips();
  const Image pixels(
      lib.vips_image_new_from_memory(rgb.data(), rgb.size(), static_cast<int>(size.width),
                                     static_cast<int>(size.height), 3, VIPS_FORMAT_UCHAR));
  if (!pixels) return nullptr;
  VipsImage* tagged = nullptr;
  if (lib.vips_copy(pixels.get(), &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) !=
      0) {
    return nullptr;
  }
  return Image(tagged);
}

// Each setting is spelled out although several are the library's defaults today: the bytes
// must not change when a newer library changes a default. The options are read back by their
// declared types: int for numbers and enumerations, gboolean for switches.
std::unique_ptr<void, GFree> baseline_jpeg(VipsImage* image, int quality, std::size_t* length) {
  void* bytes = nullptr;
  const int failed = vips()->vips_jpegsave_buffer(
      image, &bytes, length, "Q", quality,
      // 4:4:4. The library's own rule would subsample below quality 90.
      "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF,
      // Table set 0 is the standard's example tables, which the IJG quality scaling applies to.
      "quant_table", 0, "interlace", FALSE, "optimize_coding", FALSE, "trellis_quant", FALSE,
      "overshoot_deringing", FALSE, "optimize_scans", FALSE, "restart_interval", 0,
      // No EXIF, XMP, IPTC or ICC segment: the pixels are all that is kept.
      "strip", TRUE, nullptr);
  return std::unique_ptr<void, GFree>(failed == 0 ? bytes : nullptr);
}

// JFIF 1.01, no units, square pixels (density 1:1), no embedded thumbnail: what the JPEG library
// itself writes for a YCbCr image. The image library leaves the JFIF header out (it describes
// resolution in EXIF instead, which is stripped here), so the segment is put in by hand; JFIF
// requires it right after SOI.
constexpr std::uint8_t jfif_segment[] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                         0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

std::vector<std::uint8_t> with_jfif_header(const std::uint8_t* jpeg, std::size_t length) {
  std::vector<std::uint8_t> out;
  out.reserve(length + sizeof jfif_segment);
  out.insert(out.end(), jpeg, jpeg + 2);  // SOI
  const bool has_app0 = length >= 4 && jpeg[2] == 0xFF && jpeg[3] == 0xE0;
  if (!has_app0) out.insert(out.end(), std::begin(jfif_segment), std::end(jfif_segment));
  out.insert(out.end(), jpeg + 2, jpeg + length);
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb,
                                                     PixelSize size, std::uint8_t quality) {
  const int q = std::clamp<int>(quality, 1, 100);
  const Image pixels = srgb_image(rgb, size);
  std::size_t length = 0;
  const auto jpeg = pixels ? baseline_jpeg(pixels.get(), q, &length) : nullptr;
  if (!jpeg) {
    vips()->vips_error_clear();
    return std::nullopt;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(jpeg.get());
  if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  return with_jfif_header(bytes, length);
}

}  // namespace kelpo::hub::photos
