#include "store/menu/menu_photos.hpp"

#include <utility>

#include "core/fault.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/try.hpp"

namespace kelpo::store::menu {
namespace {

MenuResult<void> run(db::Query query) {
  auto done = query.execute();
  if (!done) return std::unexpected(write_error(std::move(done).error()));
  return {};
}

struct ImageRow {
  std::int64_t photo_version = 0;
  std::string content_type;
  std::optional<std::vector<std::uint8_t>> data;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("photo_version", r.photo_version);
    visit("content_type", r.content_type);
    visit("data", r.data);
  }
};

StoreResult<std::optional<StoredImage>> load_image(db::Connection& connection, std::string_view sql,
                                                   std::string_view product_id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(sql, product_id).fetch_optional<ImageRow>());
  if (!row) return std::nullopt;
  return StoredImage{.version = row->photo_version,
                     .content_type = std::move(row->content_type),
                     .bytes = std::move(row->data).value_or(std::vector<std::uint8_t>{})};
}

}  // namespace

MenuResult<core::Product> store_photo(db::WriteTransaction& tx, std::string_view product_id,
                                      std::optional<NewPhoto> photo, std::string_view staff_id,
                                      std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto found, load_product(tx, product_id));
  if (!found) return std::unexpected(MenuError::not_found("product"));
  if (photo) {
    KELPO_TRY(run(tx.query(
        "INSERT INTO product_photo (product_id, content_type, data, width, height, updated_at)"
        " VALUES (?, 'image/jpeg', ?, ?, ?, ?) ON CONFLICT (product_id) DO UPDATE SET"
        " content_type = excluded.content_type, data = excluded.data, width = excluded.width,"
        " height = excluded.height, thumb = NULL, updated_at = excluded.updated_at",
        found->id, db::Blob{photo->jpeg}, std::int64_t{photo->width}, std::int64_t{photo->height},
        now_ms)));
    // Larger than both the old version and the clock: two uploads in one millisecond, or a
    // clock set back, still give a new version and so a new photo URL.
    KELPO_TRY(
        run(tx.query("UPDATE product SET photo_version = MAX(COALESCE(photo_version, 0) + 1,"
                     " ?), updated_at = ? WHERE id = ?",
                     now_ms, now_ms, found->id)));
  } else {
    KELPO_TRY(run(tx.query("DELETE FROM product_photo WHERE product_id = ?", found->id)));
    KELPO_TRY(run(tx.query("UPDATE product SET photo_version = NULL, updated_at = ? WHERE id = ?",
                           now_ms, found->id)));
  }
  KELPO_TRY_ASSIGN(auto product, load_product(tx, found->id));
  if (!product) core::fault("checked above");
  KELPO_TRY(events::append_change(tx, EventType::ProductUpdated, product->id, staff_id, *product));
  return std::move(*product);
}

StoreResult<void> store_thumb(db::WriteTransaction& tx, std::string_view product_id,
                              std::span<const std::uint8_t> thumb, std::int64_t version) {
  KELPO_TRY(tx.query("UPDATE product_photo SET thumb = ? WHERE product_id = ? AND"
                     " (SELECT photo_version FROM product WHERE id = ?) = ?",
                     db::Blob{thumb}, product_id, product_id, version)
                .execute());
  return {};
}

StoreResult<std::optional<StoredImage>> load_photo(db::Connection& connection,
                                                   std::string_view product_id) {
  return load_image(connection,
                    "SELECT p.photo_version, f.content_type, f.data\n"
                    "FROM product p JOIN product_photo f ON f.product_id = p.id\n"
                    "WHERE p.id = ? AND p.archived_at IS NULL AND p.photo_version IS NOT NULL",
                    product_id);
}

StoreResult<std::optional<StoredImage>> load_thumb(db::Connection& connection,
                                                   std::string_view product_id) {
  return load_image(connection,
                    "SELECT p.photo_version, 'image/jpeg' AS content_type, f.thumb AS data\n"
                    "FROM product p JOIN product_photo f ON f.product_id = p.id\n"
                    "WHERE p.id = ? AND p.archived_at IS NULL AND p.photo_version IS NOT NULL",
                    product_id);
}

}  // namespace kelpo::store::menu
