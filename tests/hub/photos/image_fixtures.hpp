#pragma once

#include <vips/vips8>

#include <cstdint>
#include <string>
#include <vector>

// Images for the photo tests, made in memory: small ones with libvips, the largest PNGs by hand
// (a solid colour compresses to a few hundred kilobytes even at 12,000 × 12,000, but libvips
// takes seconds to write one), and a reader of JPEG marker segments.
namespace kelpo::hub::photos::testing {

using Bytes = std::vector<std::uint8_t>;

// A `width` × `height` image of one colour, with as many bands as `colour` has values, 8-bit.
vips::VImage solid(int width, int height, const std::vector<double>& colour);

Bytes to_jpeg(const vips::VImage& image, int quality = 90);
Bytes to_png(const vips::VImage& image);
Bytes to_webp(const vips::VImage& image);

// A valid PNG of one colour: `colour` holds one sample per channel (1 grey, 2 grey + alpha,
// 3 RGB, 4 RGBA), each within the bit depth (8 or 16).
Bytes solid_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint16_t>& colour,
                int bit_depth = 8);

// The bytes of a JPEG decoded without any conversion.
struct Decoded {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<std::uint8_t> pixels;
  // The sample of channel `band` at (x, y).
  int at(int x, int y, int band) const {
    return pixels[(std::size_t(y) * width + x) * bands + band];
  }
};
Decoded decode(const Bytes& jpeg);

// The marker segments of a JPEG up to its first scan.
struct Segment {
  std::uint8_t marker = 0;         // the byte after FF
  std::vector<std::uint8_t> body;  // without the length field
};
struct JpegComponent {
  int id = 0;
  int h_sampling = 0;
  int v_sampling = 0;
  int table = 0;
};
struct JpegLayout {
  std::vector<Segment> segments;  // in file order, SOS last
  std::uint8_t frame_marker = 0;  // C0 for baseline
  int precision = 0;
  int width = 0;
  int height = 0;
  std::vector<JpegComponent> components;
  std::vector<std::vector<int>> tables;  // by table id, 64 entries in zig-zag order, 8-bit only
};
// Throws std::runtime_error when the bytes do not read as marker segments.
JpegLayout read_layout(const Bytes& jpeg);

}  // namespace kelpo::hub::photos::testing
