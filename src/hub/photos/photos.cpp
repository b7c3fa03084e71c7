#include "hub/photos/photos.hpp"

#include <utility>

#include "hub/photos/decode.hpp"
#include "hub/photos/flatten.hpp"
#include "hub/photos/image_format.hpp"
#include "hub/photos/job_gate.hpp"
#include "hub/photos/jpeg_encoder.hpp"
#include "hub/photos/vips_runtime.hpp"

namespace kelpo::hub::photos {

ApiError not_an_image() { return ApiError(422, "not_an_image", "Use a JPEG, PNG or WebP photo"); }

ApiError photos_unavailable() {
  return ApiError(
      503, "photos_unavailable",
      "This hub cannot process photos: its image library (libvips) could not be loaded");
}

std::expected<ProcessedImage, ApiError> process_image(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t largest_width,
                                                      std::uint8_t quality) {
  const auto format = sniff_format(bytes);
  if (!format) return std::unexpected(not_an_image());
  if (!vips_ready()) return std::unexpected(photos_unavailable());

  // Held until the JPEG is written: the fitted pixels and the encoder's buffers count too.
  const JobGate::Slot slot = photo_jobs().enter();
  auto fitted = decode_fitted(bytes, *format, largest_width);
  if (!fitted) return std::unexpected(not_an_image());
  const std::vector<std::uint8_t> rgb =
      to_rgb_on_white(fitted->samples, fitted->bands, fitted->sample_max);
  fitted->samples = {};
  auto jpeg = encode_jpeg(rgb, fitted->size, quality);
  if (!jpeg) return std::unexpected(error::internal_error());
  return ProcessedImage{std::move(*jpeg), fitted->size.width, fitted->size.height};
}

std::expected<PhotoAndThumb, ApiError> encode_photo_and_thumb(std::string upload) {
  auto photo = process_image({reinterpret_cast<const std::uint8_t*>(upload.data()), upload.size()},
                             photo_width, photo_quality);
  // The upload can be up to 15 MiB; the thumbnail needs only the photo.
  std::string().swap(upload);
  if (!photo) return std::unexpected(std::move(photo.error()));
  auto thumb = process_image(photo->bytes, thumb_width, thumb_quality);
  if (!thumb) return std::unexpected(std::move(thumb.error()));
  return PhotoAndThumb{std::move(photo->bytes), photo->width, photo->height,
                       std::move(thumb->bytes)};
}

std::expected<ProcessedImage, ApiError> encode_thumb(std::vector<std::uint8_t> photo) {
  return process_image(photo, thumb_width, thumb_quality);
}

}  // namespace kelpo::hub::photos
