#include "hub/photos/jpeg_encoder.hpp"

#include <vips/vips8>

#include <algorithm>
#include <iterator>
#include <memory>

namespace kelpo::hub::photos {

namespace {

using vips::VImage;

struct BlobUnref {
  void operator()(VipsBlob* blob) const { vips_area_unref(reinterpret_cast<VipsArea*>(blob)); }
};

// Each setting is spelled out although several are the library's defaults today: the bytes
// must not change when a newer library changes a default.
vips::VOption* baseline_options(int quality) {
  return VImage::option()
      ->set("Q", quality)
      // 4:4:4. The library's own rule would subsample below quality 90.
      ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
      // Table set 0 is the standard's example tables, which the IJG quality scaling applies to.
      ->set("quant_table", 0)
      ->set("interlace", false)
      ->set("optimize_coding", false)
      ->set("trellis_quant", false)
      ->set("overshoot_deringing", false)
      ->set("optimize_scans", false)
      ->set("restart_interval", 0)
      // No EXIF, XMP, IPTC or ICC segment: the pixels are all that is kept.
      ->set("strip", true);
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
  try {
    // The library reads `rgb` in place; it outlives the image, which dies in this scope.
    const VImage pixels =
        VImage::new_from_memory(const_cast<std::uint8_t*>(rgb.data()), rgb.size(),
                                static_cast<int>(size.width), static_cast<int>(size.height), 3,
                                VIPS_FORMAT_UCHAR)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const std::unique_ptr<VipsBlob, BlobUnref> blob(pixels.jpegsave_buffer(baseline_options(q)));
    std::size_t length = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(vips_area_get_data(
        reinterpret_cast<VipsArea*>(blob.get()), &length, nullptr, nullptr, nullptr));
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    return with_jfif_header(bytes, length);
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

}  // namespace kelpo::hub::photos
