#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/menu/answers.hpp"
#include "store/db/transaction.hpp"
#include "store/menu/menu.hpp"

// Product photos kept in the database (so backups carry them): one `product_photo` row per
// product with a photo, and the product's `photo_version`, which grows with every upload and is
// NULL exactly while there is no photo. A thumbnail belongs to the photo version it was made
// from. Reads see live products only.
namespace kelpo::store::menu {

// A processed photo: a complete JPEG file and its pixel size.
struct NewPhoto {
  std::span<const std::uint8_t> jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Stores `photo` (replacing any, its thumbnail dropped) with a version larger than the old one
// and than `now_ms`, or removes the photo when none; either way the product's `updated_at`
// moves and "product.updated" is appended with the product read back, which is answered.
MenuResult<core::Product> store_photo(db::WriteTransaction& tx, std::string_view product_id,
                                      std::optional<NewPhoto> photo, std::string_view staff_id,
                                      std::int64_t now_ms);

// Saves a thumbnail for the photo of `version`; changes nothing (and succeeds) once another
// version is current or the photo is gone, so a stale thumbnail never lands on a newer photo.
StoreResult<void> store_thumb(db::WriteTransaction& tx, std::string_view product_id,
                              std::span<const std::uint8_t> thumb, std::int64_t version);

// One stored image of a live product: its version, media type and bytes.
struct StoredImage {
  std::int64_t version = 0;
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

// The photo of a live product, or none without one.
StoreResult<std::optional<StoredImage>> load_photo(db::Connection& connection,
                                                   std::string_view product_id);

// The thumbnail of a live product's photo: none without a photo; `bytes` empty when the photo
// predates thumbnails and its thumbnail has not been made yet.
StoreResult<std::optional<StoredImage>> load_thumb(db::Connection& connection,
                                                   std::string_view product_id);

}  // namespace kelpo::store::menu
