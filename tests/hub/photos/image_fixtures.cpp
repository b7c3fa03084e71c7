#include "hub/photos/image_fixtures.hpp"

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace kelpo::hub::photos::testing {

namespace {

using vips::VImage;

Bytes take_blob(VipsBlob* blob) {
  std::size_t length = 0;
  const auto* data = static_cast<const std::uint8_t*>(
      vips_area_get_data(reinterpret_cast<VipsArea*>(blob), &length, nullptr, nullptr, nullptr));
  Bytes bytes(data, data + length);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return bytes;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, png.size() - start)));
}

// Raw deflate of `input`, ending in a full flush (byte-aligned, no reference to earlier data),
// so that the same output may be repeated.
Bytes deflate_flushed(z_stream& stream, const Bytes& input, int flush) {
  Bytes out(input.size() + 1024);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, flush) == Z_STREAM_ERROR || stream.avail_in != 0) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(out.size() - stream.avail_out);
  return out;
}

}  // namespace

VImage solid(int width, int height, const std::vector<double>& colour) {
  return VImage::black(width, height, VImage::option()->set("bands", int(colour.size())))
      .new_from_image(colour)
      .cast(VIPS_FORMAT_UCHAR);
}

Bytes to_jpeg(const VImage& image, int quality) {
  return take_blob(image.jpegsave_buffer(VImage::option()->set("Q", quality)));
}
Bytes to_png(const VImage& image) {
  return take_blob(image.pngsave_buffer(VImage::option()->set("compression", 1)));
}
Bytes to_webp(const VImage& image) {
  return take_blob(image.webpsave_buffer(VImage::option()->set("lossless", true)));
}

Bytes solid_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint16_t>& colour,
                int bit_depth) {
  static constexpr std::uint8_t colour_types[] = {0, 4, 2, 6};  // by channel count
  const std::size_t bytes_per_sample = bit_depth == 16 ? 2 : 1;
  const std::size_t row_bytes = width * colour.size() * bytes_per_sample;

  // First row: the colour itself; every later row: filter "Up" with zero differences. The
  // deflated later row is the same each time, so it is made once and repeated.
  Bytes first{0};
  for (std::uint32_t x = 0; x < width; ++x) {
    for (std::uint16_t sample : colour) {
      if (bytes_per_sample == 2) first.push_back(static_cast<std::uint8_t>(sample >> 8));
      first.push_back(static_cast<std::uint8_t>(sample));
    }
  }
  Bytes up(row_bytes + 1, 0);
  up[0] = 2;

  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit failed");
  }
  Bytes idat{0x78, 0xDA};  // zlib header: deflate, 32 KiB window, best compression
  const Bytes head = deflate_flushed(stream, first, Z_FULL_FLUSH);
  idat.insert(idat.end(), head.begin(), head.end());
  uLong adler = adler32(adler32(0, nullptr, 0), first.data(), static_cast<uInt>(first.size()));
  if (height > 1) {
    const Bytes repeat = deflate_flushed(stream, up, Z_FULL_FLUSH);
    const uLong up_adler = adler32(adler32(0, nullptr, 0), up.data(), static_cast<uInt>(up.size()));
    for (std::uint32_t y = 1; y < height; ++y) {
      idat.insert(idat.end(), repeat.begin(), repeat.end());
      adler = adler32_combine(adler, up_adler, static_cast<z_off_t>(up.size()));
    }
  }
  const Bytes tail = deflate_flushed(stream, {}, Z_FINISH);
  deflateEnd(&stream);
  idat.insert(idat.end(), tail.begin(), tail.end());
  put32(idat, static_cast<std::uint32_t>(adler));

  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.push_back(static_cast<std::uint8_t>(bit_depth));
  ihdr.push_back(colour_types[colour.size() - 1]);
  ihdr.insert(ihdr.end(), {0, 0, 0});
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", idat);
  put_chunk(png, "IEND", {});
  return png;
}

Decoded decode(const Bytes& jpeg) {
  VipsBlob* blob = vips_blob_new(nullptr, jpeg.data(), jpeg.size());
  const VImage image = VImage::jpegload_buffer(blob);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  Decoded out{image.width(), image.height(), image.bands(), {}};
  std::size_t length = 0;
  const std::unique_ptr<void, decltype(&g_free)> memory(image.write_to_memory(&length), g_free);
  const auto* data = static_cast<const std::uint8_t*>(memory.get());
  out.pixels.assign(data, data + length);
  return out;
}

JpegLayout read_layout(const Bytes& jpeg) {
  JpegLayout layout;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::runtime_error("no SOI");
  std::size_t at = 2;
  while (true) {
    if (at + 4 > jpeg.size() || jpeg[at] != 0xFF) throw std::runtime_error("not a marker");
    Segment segment;
    segment.marker = jpeg[at + 1];
    const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) throw std::runtime_error("bad length");
    segment.body.assign(jpeg.begin() + std::ptrdiff_t(at + 4),
                        jpeg.begin() + std::ptrdiff_t(at + 2 + length));
    at += 2 + length;
    const Bytes& b = segment.body;
    if (segment.marker == 0xDB) {
      for (std::size_t i = 0; i < b.size(); i += 65) {
        if ((b[i] >> 4) != 0 || i + 65 > b.size()) throw std::runtime_error("16-bit table");
        const int id = b[i] & 0x0F;
        if (layout.tables.size() <= std::size_t(id)) layout.tables.resize(id + 1);
        layout.tables[id].assign(b.begin() + std::ptrdiff_t(i + 1),
                                 b.begin() + std::ptrdiff_t(i + 65));
      }
    } else if (segment.marker >= 0xC0 && segment.marker <= 0xCF && segment.marker != 0xC4 &&
               segment.marker != 0xC8 && segment.marker != 0xCC) {
      if (layout.frame_marker != 0) throw std::runtime_error("two frames");
      layout.frame_marker = segment.marker;
      layout.precision = b[0];
      layout.height = b[1] << 8 | b[2];
      layout.width = b[3] << 8 | b[4];
      for (int c = 0; c < b[5]; ++c) {
        const std::uint8_t* p = &b[6 + 3 * c];
        layout.components.push_back({p[0], p[1] >> 4, p[1] & 0x0F, p[2]});
      }
    }
    const bool scan = segment.marker == 0xDA;
    layout.segments.push_back(std::move(segment));
    if (scan) return layout;
  }
}

}  // namespace kelpo::hub::photos::testing
