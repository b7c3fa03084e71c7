#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "hub/api_error/api_error.hpp"

// Product photos as the hub keeps them: any JPEG, PNG or WebP upload within the decoding limits
// turned into a JPEG photo (at most 800 × 1,600, quality 82) and a thumbnail made from that
// photo (at most 360 × 720, quality 76).
//
// Plain functions without shared state besides the decode gate (see job_gate.hpp): any thread,
// but they block for as long as the decode takes, so run them on blocking-work threads, never on
// a socket thread. Nothing is logged but, once, why the image library cannot be loaded (see
// vips_runtime.hpp). Results belong to the caller.
namespace kelpo::hub::photos {

struct ProcessedImage {
  std::vector<std::uint8_t> bytes;  // a complete JPEG file
  std::uint32_t width = 0;          // the JPEG's pixel size
  std::uint32_t height = 0;
};

struct PhotoAndThumb {
  std::vector<std::uint8_t> photo;  // a complete JPEG file
  std::uint32_t width = 0;          // the photo's pixel size
  std::uint32_t height = 0;
  std::vector<std::uint8_t> thumb;  // a complete JPEG file
};

// The largest upload read at all (15 MiB): a phone's camera photo with room to spare.
inline constexpr std::size_t upload_limit = 15 * 1024 * 1024;
inline constexpr std::uint32_t photo_width = 800;
inline constexpr std::uint8_t photo_quality = 82;
inline constexpr std::uint32_t thumb_width = 360;
inline constexpr std::uint8_t thumb_quality = 76;

// 422 `not_an_image` "Use a JPEG, PNG or WebP photo": every problem with the input alike.
ApiError not_an_image();

// 503 `photos_unavailable` "This hub cannot process photos: its image library (libvips) could
// not be loaded": it is not installed, or did not start; everything but photo processing works.
ApiError photos_unavailable();

// `bytes` as a JPEG fitted into `largest_width` × 2·`largest_width` at `quality`. The format is
// judged from the leading bytes only. Waits for a slot of the decode gate. Fails with
// `not_an_image()` for anything that is not a JPEG, PNG or WebP image within the decoding limits,
// with `photos_unavailable()` when the image library cannot be loaded or started, and with
// `error::internal_error()` when the encoder fails.
std::expected<ProcessedImage, ApiError> process_image(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t largest_width,
                                                      std::uint8_t quality);

// The upload job: the photo from the upload, then the thumbnail from the photo's JPEG bytes.
// Both or neither: the first error is returned and the photo dropped with it. Takes the request
// body over and frees it when it returns.
std::expected<PhotoAndThumb, ApiError> encode_photo_and_thumb(std::string upload);

// The thumbnail job for a stored photo made before thumbnails were kept. Takes the bytes over.
std::expected<ProcessedImage, ApiError> encode_thumb(std::vector<std::uint8_t> photo);

}  // namespace kelpo::hub::photos
