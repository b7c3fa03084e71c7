#include "hub/photos/photos.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "hub/photos/flatten.hpp"
#include "hub/photos/geometry.hpp"
#include "hub/photos/image_fixtures.hpp"
#include "hub/photos/image_format.hpp"
#include "hub/photos/job_gate.hpp"
#include "hub/photos/jpeg_encoder.hpp"
#include "hub/photos/resample.hpp"
#include "hub/photos/vips_runtime.hpp"

namespace kelpo::hub::photos {
namespace {

using testing::Bytes;
using testing::solid;
using testing::solid_png;
using testing::to_jpeg;
using testing::to_png;
using vips::VImage;

class Photos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vips_ready()); }
};

// The bytes of a literal, embedded NULs included, without its terminating NUL.
template <std::size_t N>
Bytes bytes_of(const char (&text)[N]) {
  return Bytes(text, text + N - 1);
}

void expect_not_an_image(const std::expected<ProcessedImage, ApiError>& result) {
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 422);
  EXPECT_EQ(result.error().code, "not_an_image");
  EXPECT_EQ(result.error().message, "Use a JPEG, PNG or WebP photo");
  EXPECT_FALSE(result.error().details.has_value());
}

// ---- Format recognition --------------------------------------------------------------------

TEST(PhotoFormat, IsJudgedFromTheLeadingBytesOnly) {
  struct Case {
    std::string name;
    Bytes data;
    std::optional<ImageFormat> format;
  };
  const std::vector<Case> cases = {
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, ImageFormat::jpeg},
      {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}, ImageFormat::png},
      {"webp", bytes_of("RIFF\x10\0\0\0WEBPVP8 "), ImageFormat::webp},
      {"bare SOI", {0xFF, 0xD8}, std::nullopt},
      {"png signature cut short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, std::nullopt},
      {"png signature with a changed byte",
       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, 0},
       std::nullopt},
      {"riff of a wave file", bytes_of("RIFF\x10\0\0\0WAVEfmt "), std::nullopt},
      {"webp tag at the start", bytes_of("WEBPRIFF\0\0\0\0"), std::nullopt},
      {"gif", bytes_of("GIF89a"), std::nullopt},
      {"bmp", bytes_of("BM\x3a\0\0\0"), std::nullopt},
      {"tiff", bytes_of("II*\0\x08\0\0\0"), std::nullopt},
      {"svg", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_format(c.data), c.format) << c.name;
}

// ---- Sizes and limits ----------------------------------------------------------------------

TEST(PhotoGeometry, FitsIntoTheBoxWithoutEnlarging) {
  struct Case {
    PixelSize in;
    std::uint32_t width;
    PixelSize out;
  };
  const std::vector<Case> cases = {
      {{4000, 3000}, 800, {800, 600}},
      {{800, 600}, 360, {360, 270}},
      {{3000, 4000}, 800, {800, 1067}},
      {{800, 1067}, 360, {360, 480}},
      {{1000, 4000}, 800, {400, 1600}},
      {{400, 1600}, 360, {180, 720}},
      {{12000, 12000}, 800, {800, 800}},
      {{800, 800}, 360, {360, 360}},
      {{801, 10}, 800, {800, 10}},
      {{800, 10}, 360, {360, 5}},
      {{2, 12000}, 800, {1, 1600}},
      {{1, 1600}, 360, {1, 720}},
      {{800, 1600}, 800, {800, 1600}},
      {{800, 1600}, 360, {360, 720}},
      {{640, 480}, 800, {640, 480}},
      {{640, 480}, 360, {360, 270}},
      {{361, 200}, 800, {361, 200}},
      {{361, 200}, 360, {360, 199}},
      // 800 × 1600 / 1601 = 799.5003 rounds up.
      {{800, 1601}, 800, {800, 1600}},
      {{1, 1}, 360, {1, 1}},
  };
  for (const auto& c : cases) {
    const PixelSize out = fit_into_box(c.in, c.width);
    EXPECT_EQ(out, c.out) << c.in.width << "x" << c.in.height << " into " << c.width << ": got "
                          << out.width << "x" << out.height;
  }
}

TEST(PhotoGeometry, DecodingLimitsCountSidesAndDecodedBytes) {
  struct Case {
    PixelSize size;
    std::uint64_t bytes_per_pixel;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {{12000, 12000}, 3, true},   // 432,000,000 bytes
      {{12000, 12000}, 4, false},  // 576,000,000 bytes
      {{12000, 12000}, 1, true},  {{12001, 10}, 1, false},
      {{10, 12001}, 1, false},    {{8192, 8192}, 8, true},  // exactly 536,870,912 bytes
      {{8192, 8193}, 8, false},   {{1, 1}, 8, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(within_decoding_limits(c.size, c.bytes_per_pixel), c.allowed)
        << c.size.width << "x" << c.size.height << "x" << c.bytes_per_pixel;
  }
}

// ---- Flattening --------------------------------------------------------------------------

TEST(PhotoFlatten, LaysEachSampleOntoWhiteWithTruncatingIntegerArithmetic) {
  struct Case {
    int c, a, out;
  };
  const std::vector<Case> cases = {
      {255, 128, 255}, {0, 128, 127},               // (0 + 255 × 127) / 255
      {100, 200, 133},                              // (20000 + 14025) / 255 = 133.4
      {37, 255, 37},   {37, 0, 255},  {0, 1, 254},  // (0 + 255 × 254) / 255
      {254, 254, 254},                              // (64516 + 255) / 255 = 254.0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flatten_sample(std::uint8_t(c.c), std::uint8_t(c.a)), c.out) << c.c << "," << c.a;
  }
}

TEST(PhotoFlatten, ConvertsEveryPixelFormatToRgbOnWhite) {
  struct Case {
    std::string name;
    std::vector<float> samples;
    int bands;
    float max;
    std::vector<std::uint8_t> rgb;
  };
  const std::vector<Case> cases = {
      {"grey", {10, 200}, 1, 255, {10, 10, 10, 200, 200, 200}},
      {"grey with alpha", {0, 0, 90, 255}, 2, 255, {255, 255, 255, 90, 90, 90}},
      {"rgb", {1, 2, 3}, 3, 255, {1, 2, 3}},
      {"half-transparent red", {255, 0, 0, 128}, 4, 255, {255, 127, 127}},
      {"transparent black", {0, 0, 0, 0}, 4, 255, {255, 255, 255}},
      {"resampling overshoot clamped and rounded", {-12.3f, 270.6f, 127.5f}, 3, 255, {0, 255, 128}},
      {"16-bit rgb", {65535, 0, 32896}, 3, 65535, {255, 0, 128}},
      {"16-bit red at half alpha", {65535, 0, 0, 32896}, 4, 65535, {255, 127, 127}},
      {"16-bit overshoot", {70000, -5}, 2, 65535, {255, 255, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_rgb_on_white(c.samples, c.bands, c.max), c.rgb) << c.name;
  }
}

// ---- Resampling --------------------------------------------------------------------------

// The Catmull-Rom cubic (B = 0, C = 1/2).
double catmull_rom(double x) {
  x = std::abs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// One output sample of a row reduced by `shrink`, pixel centres aligned, the kernel widened by
// the factor and its weights normalised; edges repeat the last pixel.
double reference_sample(const std::vector<float>& row, double shrink, int x) {
  const double centre = (x + 0.5) * shrink - 0.5;
  double sum = 0, weights = 0;
  for (int i = int(centre - 2 * shrink) - 1; i <= int(centre + 2 * shrink) + 1; ++i) {
    const double w = catmull_rom((i - centre) / shrink);
    const int at = std::clamp(i, 0, int(row.size()) - 1);
    sum += w * row[std::size_t(at)];
    weights += w;
  }
  return sum / weights;
}

TEST_F(Photos, ResamplingWeighsPixelsByTheWidenedCatmullRomCubic) {
  // An impulse shows the kernel itself: a box pre-shrink would give one flat step instead of
  // the cubic's lobes and its negative side lobes.
  std::vector<float> row(48, 0.0f);
  row[24] = 1000;
  row[25] = 400;
  const VImage line =
      VImage::new_from_memory(row.data(), row.size() * sizeof(float), 48, 1, 1, VIPS_FORMAT_FLOAT);
  for (const std::uint32_t width : {24u, 16u, 13u, 5u}) {
    Image made = resample_catmull_rom(line.get_image(), {width, 1});
    ASSERT_TRUE(made) << "width " << width;
    const VImage reduced(made.release());
    ASSERT_EQ(reduced.width(), int(width));
    std::size_t length = 0;
    std::unique_ptr<void, decltype(&g_free)> memory(reduced.write_to_memory(&length), g_free);
    const auto* out = static_cast<const float*>(memory.get());
    bool negative_lobe = false;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double expected = reference_sample(row, 48.0 / width, int(x));
      EXPECT_NEAR(out[x], expected, 1.0) << "width " << width << " x " << x;
      negative_lobe = negative_lobe || out[x] < -1;
    }
    EXPECT_TRUE(negative_lobe) << "width " << width;
  }
  // Vertical too, and to exactly the size asked for.
  const VImage column =
      VImage::new_from_memory(row.data(), row.size() * sizeof(float), 1, 48, 1, VIPS_FORMAT_FLOAT);
  Image made = resample_catmull_rom(column.get_image(), {1, 16});
  ASSERT_TRUE(made);
  const VImage reduced(made.release());
  ASSERT_EQ(reduced.height(), 16);
  EXPECT_NEAR(reduced.getpoint(0, 8)[0], reference_sample(row, 3.0, 8), 1.0);
}

// ---- The JPEG produced -------------------------------------------------------------------

// Tables K.1 and K.2 of the JPEG standard, in row order.
constexpr std::array<int, 64> luminance_k1 = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> chrominance_k2 = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Row-order index of each coefficient in the order a DQT segment lists them.
constexpr std::array<int, 64> zigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<int> scaled_table(const std::array<int, 64>& table, int quality) {
  quality = std::clamp(quality, 1, 100);
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> out;
  for (int k = 0; k < 64; ++k) {
    out.push_back(
        std::clamp((table[std::size_t(zigzag[std::size_t(k)])] * scale + 50) / 100, 1, 255));
  }
  return out;
}

TEST(PhotoJpegTables, ScaleTheStandardTablesTheIjgWay) {
  // Worked by hand: quality 82 scales by 36, quality 76 by 48, quality 20 by 250.
  EXPECT_EQ(scaled_table(luminance_k1, 82)[0], 6);      // (16 × 36 + 50) / 100
  EXPECT_EQ(scaled_table(luminance_k1, 76)[0], 8);      // (16 × 48 + 50) / 100
  EXPECT_EQ(scaled_table(chrominance_k2, 82)[63], 36);  // (99 × 36 + 50) / 100
  EXPECT_EQ(scaled_table(luminance_k1, 82)[2], 4);      // row 1 column 0: (12 × 36 + 50) / 100
  EXPECT_EQ(scaled_table(luminance_k1, 20)[63], 248);   // (99 × 250 + 50) / 100
  EXPECT_EQ(scaled_table(luminance_k1, 1)[0], 255);     // clamped
}

// A baseline JFIF JPEG of three components at full resolution, quantised with the standard
// tables at `quality`, carrying nothing but its JFIF header.
void expect_baseline_444(const Bytes& jpeg, int quality, int width, int height) {
  const testing::JpegLayout layout = testing::read_layout(jpeg);
  EXPECT_EQ(layout.frame_marker, 0xC0);
  EXPECT_EQ(layout.precision, 8);
  EXPECT_EQ(layout.width, width);
  EXPECT_EQ(layout.height, height);
  ASSERT_EQ(layout.components.size(), 3u);
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(layout.components[c].h_sampling, 1) << c;
    EXPECT_EQ(layout.components[c].v_sampling, 1) << c;
    EXPECT_EQ(layout.components[c].table, c == 0 ? 0 : 1) << c;
  }
  ASSERT_EQ(layout.tables.size(), 2u);
  EXPECT_EQ(layout.tables[0], scaled_table(luminance_k1, quality));
  EXPECT_EQ(layout.tables[1], scaled_table(chrominance_k2, quality));
  // JFIF 1.01 right after SOI (no units, density 1:1, no thumbnail), and no other APPn (EXIF,
  // XMP, ICC) or comment segment anywhere.
  ASSERT_FALSE(layout.segments.empty());
  EXPECT_EQ(layout.segments[0].marker, 0xE0);
  EXPECT_EQ(layout.segments[0].body, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  for (std::size_t i = 1; i < layout.segments.size(); ++i) {
    const std::uint8_t marker = layout.segments[i].marker;
    EXPECT_FALSE(marker >= 0xE0 && marker <= 0xEF) << "APP" << (marker - 0xE0);
    EXPECT_NE(marker, 0xFE) << "comment";
  }
}

// The colour at the centre of a decoded JPEG, which must be flat there.
std::array<int, 3> centre_colour(const Bytes& jpeg) {
  const testing::Decoded d = testing::decode(jpeg);
  EXPECT_EQ(d.bands, 3);
  return {d.at(d.width / 2, d.height / 2, 0), d.at(d.width / 2, d.height / 2, 1),
          d.at(d.width / 2, d.height / 2, 2)};
}

void expect_colour_near(const std::array<int, 3>& got, const std::array<int, 3>& want,
                        int tolerance, const std::string& what) {
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
  }
}

// ---- Processing whole images ---------------------------------------------------------------

TEST_F(Photos, PhotoAndThumbnailSizesFollowTheFitRule) {
  struct Case {
    PixelSize upload, photo, thumb;
  };
  const std::vector<Case> cases = {
      {{4000, 3000}, {800, 600}, {360, 270}},  {{3000, 4000}, {800, 1067}, {360, 480}},
      {{1000, 4000}, {400, 1600}, {180, 720}}, {{12000, 12000}, {800, 800}, {360, 360}},
      {{801, 10}, {800, 10}, {360, 5}},        {{2, 12000}, {1, 1600}, {1, 720}},
      {{800, 1600}, {800, 1600}, {360, 720}},  {{640, 480}, {640, 480}, {360, 270}},
      {{361, 200}, {361, 200}, {360, 199}},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.upload.width) + "x" + std::to_string(c.upload.height);
    const Bytes upload =
        to_jpeg(solid(int(c.upload.width), int(c.upload.height), {40, 160, 90}), 75);
    const auto result = encode_photo_and_thumb(std::string(upload.begin(), upload.end()));
    ASSERT_TRUE(result.has_value()) << name;
    EXPECT_EQ(result->width, c.photo.width) << name;
    EXPECT_EQ(result->height, c.photo.height) << name;
    expect_baseline_444(result->photo, 82, int(c.photo.width), int(c.photo.height));
    expect_baseline_444(result->thumb, 76, int(c.thumb.width), int(c.thumb.height));
    expect_colour_near(centre_colour(result->photo), {40, 160, 90}, 3, name + " photo");
    expect_colour_near(centre_colour(result->thumb), {40, 160, 90}, 3, name + " thumb");
  }
}

TEST_F(Photos, TransparencyIsFlattenedOntoWhite) {
  struct Case {
    std::string name;
    Bytes upload;
    std::array<int, 3> colour;
  };
  const std::vector<Case> cases = {
      {"transparent png", solid_png(64, 64, {0, 0, 0, 0}), {255, 255, 255}},
      {"half-transparent red png", solid_png(64, 64, {255, 0, 0, 128}), {255, 127, 127}},
      {"16-bit half-transparent red png",
       solid_png(64, 64, {65535, 0, 0, 32896}, 16),
       {255, 127, 127}},
      {"transparent grey png", solid_png(64, 64, {0, 0}), {255, 255, 255}},
      {"opaque rgba png", solid_png(64, 64, {30, 120, 200, 255}), {30, 120, 200}},
      {"transparent webp", testing::to_webp(solid(64, 64, {0, 0, 0, 0})), {255, 255, 255}},
      {"opaque webp", testing::to_webp(solid(64, 64, {30, 120, 200})), {30, 120, 200}},
      {"opaque png", to_png(solid(64, 64, {30, 120, 200})), {30, 120, 200}},
  };
  for (const auto& c : cases) {
    const auto result = process_image(c.upload, photo_width, photo_quality);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(result->width, 64u) << c.name;
    expect_colour_near(centre_colour(result->bytes), c.colour, 2, c.name);
  }
  // Scaled, the transparent border still comes out white and the opaque centre keeps its colour.
  const VImage framed =
      solid(2000, 1000, {0, 0, 0, 0}).insert(solid(1000, 500, {200, 30, 30, 255}), 500, 250);
  const auto result = process_image(to_png(framed), photo_width, photo_quality);
  ASSERT_TRUE(result.has_value());
  const testing::Decoded d = testing::decode(result->bytes);
  ASSERT_EQ(d.width, 800);
  ASSERT_EQ(d.height, 400);
  for (int band = 0; band < 3; ++band) EXPECT_NEAR(d.at(20, 20, band), 255, 2) << band;
  expect_colour_near({d.at(400, 200, 0), d.at(400, 200, 1), d.at(400, 200, 2)}, {200, 30, 30}, 3,
                     "centre");
}

TEST_F(Photos, GreyImagesBecomeThreeComponentJpegsWithEqualChannels) {
  const std::vector<std::pair<std::string, Bytes>> uploads = {
      {"grey jpeg", to_jpeg(solid(100, 80, {90}))},
      {"grey png", to_png(solid(100, 80, {90}))},
      {"16-bit grey png", solid_png(100, 80, {23130}, 16)},  // 23130 = 90 × 257
  };
  for (const auto& [name, upload] : uploads) {
    const auto result = process_image(upload, photo_width, photo_quality);
    ASSERT_TRUE(result.has_value()) << name;
    expect_baseline_444(result->bytes, 82, 100, 80);
    const testing::Decoded d = testing::decode(result->bytes);
    for (int y = 0; y < d.height; y += 7) {
      for (int x = 0; x < d.width; x += 7) {
        EXPECT_EQ(d.at(x, y, 0), d.at(x, y, 1)) << name;
        EXPECT_EQ(d.at(x, y, 0), d.at(x, y, 2)) << name;
        EXPECT_NEAR(d.at(x, y, 0), 90, 2) << name;
      }
    }
  }
}

TEST_F(Photos, NothingOfTheSourceFileIsCarriedOverAndNothingIsTurned) {
  // A JPEG tagged "rotate 90°" with an ICC profile and a comment.
  VImage source = solid(40, 20, {10, 200, 30}).copy();
  source.set("orientation", 6);
  VipsBlob* profile = nullptr;
  ASSERT_EQ(vips_profile_load("srgb", &profile, nullptr), 0);
  std::size_t profile_length = 0;
  const void* profile_data = vips_area_get_data(reinterpret_cast<VipsArea*>(profile),
                                                &profile_length, nullptr, nullptr, nullptr);
  vips_image_set_blob_copy(source.get_image(), "icc-profile-data", profile_data, profile_length);
  vips_area_unref(reinterpret_cast<VipsArea*>(profile));
  source.set("jpeg-comment", "made in a test");
  const Bytes upload = to_jpeg(source);
  // The source really carries EXIF (APP1), the profile (APP2) and the comment.
  std::vector<std::uint8_t> markers;
  for (const auto& s : testing::read_layout(upload).segments) markers.push_back(s.marker);
  for (std::uint8_t marker : {0xE1, 0xE2}) {
    EXPECT_NE(std::find(markers.begin(), markers.end(), marker), markers.end()) << int(marker);
  }

  const auto result = encode_photo_and_thumb(std::string(upload.begin(), upload.end()));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->width, 40u);
  EXPECT_EQ(result->height, 20u);
  expect_baseline_444(result->photo, 82, 40, 20);
  expect_baseline_444(result->thumb, 76, 40, 20);
}

TEST_F(Photos, ImagesThatFitAreReencodedAtTheirOwnSize) {
  // A photo already within 360 × 720 makes a thumbnail of the same size at quality 76.
  const auto photo =
      process_image(to_jpeg(solid(300, 700, {1, 2, 3}), 95), photo_width, photo_quality);
  ASSERT_TRUE(photo.has_value());
  expect_baseline_444(photo->bytes, 82, 300, 700);
  const auto thumb = encode_thumb(photo->bytes);
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(thumb->width, 300u);
  EXPECT_EQ(thumb->height, 700u);
  expect_baseline_444(thumb->bytes, 76, 300, 700);
  // The thumbnail of a stored 800-pixel photo.
  const auto stored = encode_thumb(to_jpeg(solid(800, 600, {1, 2, 3})));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->width, 360u);
  EXPECT_EQ(stored->height, 270u);
  // Quality outside 1 to 100 is clamped.
  const auto top = process_image(to_jpeg(solid(16, 16, {1, 2, 3})), 800, 255);
  ASSERT_TRUE(top.has_value());
  expect_baseline_444(top->bytes, 100, 16, 16);
  const auto bottom = process_image(to_jpeg(solid(16, 16, {1, 2, 3})), 800, 0);
  ASSERT_TRUE(bottom.has_value());
  expect_baseline_444(bottom->bytes, 1, 16, 16);
}

TEST_F(Photos, AnythingButAJpegPngOrWebpImageIsNotAnImage) {
  const Bytes jpeg = to_jpeg(solid(64, 64, {1, 2, 3}));
  const Bytes png = to_png(solid(64, 64, {1, 2, 3}));
  VImage cmyk = solid(16, 16, {10, 20, 30, 40})
                    .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"text", bytes_of("this is not a photo")},
      {"gif", bytes_of("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01\0"
                       "\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;")},
      {"bmp", bytes_of("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0"
                       "\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                       "\0\0\0\0\0\0\0\xff\0")},
      {"tiff", testing::Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}},
      {"svg", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>")},
      {"jpeg signature then nonsense", {0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02, 0x03}},
      {"truncated jpeg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2))},
      {"png signature alone", Bytes(png.begin(), png.begin() + 8)},
      {"truncated png", Bytes(png.begin(), png.end() - 30)},
      {"webp header alone", bytes_of("RIFF\x04\0\0\0WEBP")},
      {"cmyk jpeg", to_jpeg(cmyk)},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    expect_not_an_image(process_image(data, photo_width, photo_quality));
  }
  // The upload job answers the same, without a photo.
  const auto upload = encode_photo_and_thumb("this is not a photo");
  ASSERT_FALSE(upload.has_value());
  EXPECT_EQ(upload.error().code, "not_an_image");
  expect_not_an_image(encode_thumb({}));
}

TEST_F(Photos, DecodingLimitsAreCheckedFromTheHeader) {
  struct Case {
    std::string name;
    Bytes data;
    std::optional<PixelSize> photo;  // none: refused
  };
  const std::vector<Case> cases = {
      {"12001 x 10", solid_png(12001, 10, {5, 5, 5}), std::nullopt},
      {"10 x 12001", solid_png(10, 12001, {5}), std::nullopt},
      {"12000 x 10", solid_png(12000, 10, {5, 5, 5}), PixelSize{800, 1}},
      // 576,000,000 bytes decoded.
      {"12000 x 12000 rgba", solid_png(12000, 12000, {5, 5, 5, 255}), std::nullopt},
      // 432,000,000 bytes decoded.
      {"12000 x 12000 rgb", solid_png(12000, 12000, {5, 5, 5}), PixelSize{800, 800}},
      // 16-bit RGBA counts 8 bytes a pixel: 536,870,912 passes, one more row does not.
      {"8192 x 8193 rgba 16-bit", solid_png(8192, 8193, {1, 2, 3, 65535}, 16), std::nullopt},
      {"8192 x 8192 rgba 16-bit", solid_png(8192, 8192, {1, 2, 3, 65535}, 16), PixelSize{800, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = process_image(c.data, photo_width, photo_quality);
    if (!c.photo) {
      expect_not_an_image(result);
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->width, c.photo->width);
    EXPECT_EQ(result->height, c.photo->height);
  }
}

TEST_F(Photos, TheEncoderReportsAFailureInsteadOfWritingAPartialFile) {
  const std::vector<std::uint8_t> rgb(2 * 2 * 3, 128);
  EXPECT_FALSE(encode_jpeg(rgb, {4, 4}, 82).has_value());  // fewer pixels than the size says
  const auto jpeg = encode_jpeg(rgb, {2, 2}, 82);
  ASSERT_TRUE(jpeg.has_value());
  expect_baseline_444(*jpeg, 82, 2, 2);
}

// ---- The decode gate -----------------------------------------------------------------------

TEST(PhotoJobGate, AdmitsOnlyAsManyJobsAsItHasSlots) {
  JobGate gate(2);
  std::optional<JobGate::Slot> first = gate.try_enter();
  std::optional<JobGate::Slot> second = gate.try_enter();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(gate.try_enter().has_value());
  first.reset();
  std::optional<JobGate::Slot> third = gate.try_enter();
  EXPECT_TRUE(third.has_value());
  EXPECT_FALSE(gate.try_enter().has_value());
  // A moved slot is freed once, by its new holder.
  { JobGate::Slot moved = std::move(*third); }
  third.reset();
  EXPECT_TRUE(gate.try_enter().has_value());
  EXPECT_EQ(photo_job_slots, 2);
}

}  // namespace
}  // namespace kelpo::hub::photos
