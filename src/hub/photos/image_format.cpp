#include "hub/photos/image_format.hpp"

#include <algorithm>
#include <array>

namespace kelpo::hub::photos {

namespace {

bool starts_with(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix,
                 std::size_t at = 0) {
  return data.size() >= at + prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
}

// SOI followed by the first byte of the next marker: a lone FF D8 is not yet a JPEG.
constexpr std::array<std::uint8_t, 3> jpeg_signature{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A RIFF container (four bytes of chunk size between) whose form type is WEBP.
constexpr std::array<std::uint8_t, 4> riff_tag{'R', 'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 4> webp_tag{'W', 'E', 'B', 'P'};

}  // namespace

std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> data) {
  if (starts_with(data, jpeg_signature)) return ImageFormat::jpeg;
  if (starts_with(data, png_signature)) return ImageFormat::png;
  if (starts_with(data, riff_tag) && starts_with(data, webp_tag, 8)) return ImageFormat::webp;
  return std::nullopt;
}

}  // namespace kelpo::hub::photos
