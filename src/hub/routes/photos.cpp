#include "hub/routes/photos.hpp"
#include "hub/api_error/record_answer.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/json/write.hpp"
#include "core/menu/answers.hpp"
#include "core/menu/queries.hpp"
#include "hub/errors/menu.hpp"
#include "hub/photos/photos.hpp"
#include "hub/routes/photo_cache.hpp"
#include "store/menu/menu_photos.hpp"

namespace kelpo::hub::routes {
namespace {

namespace menu = store::menu;
using core::json::Json;

ApiError no_photo() { return ApiError(404, "not_found", "This product has no photo"); }

// The image is processed before anything is looked up, and before the write transaction
// begins: the single writer is held only for the few statements that store the result.
Result set_photo(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  if (ctx.request().body_too_large) return Response::text(413, "Larger than 15 MB");
  auto images = photos::encode_photo_and_thumb(std::move(ctx.request().body));
  if (!images) return std::unexpected(std::move(images).error());

  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto product, menu::store_photo(*tx, id,
                                                   menu::NewPhoto{.jpeg = images->photo,
                                                                  .width = images->width,
                                                                  .height = images->height},
                                                   ctx.staff().staff.id, ctx.now_ms()));
  if (product.photo_version) {
    KELPO_TRY(menu::store_thumb(*tx, product.id, images->thumb, *product.photo_version));
  }
  return record_answer(200, product);
}

Result remove_photo(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto product,
                   menu::store_photo(*tx, id, std::nullopt, ctx.staff().staff.id, ctx.now_ms()));
  return record_answer(200, product);
}

// Each read leases a pooled connection only for its own statement: the connection is back in
// the pool before a missing thumbnail is decoded and encoded, so a grid of old photos cannot
// drain the pool that every other request reads through.
std::expected<menu::StoredImage, ApiError> read_thumb(Context& ctx, const std::string& id) {
  std::optional<menu::StoredImage> thumb;
  {
    KELPO_TRY_ASSIGN(auto connection, ctx.store().acquire());
    KELPO_TRY_ASSIGN(thumb, menu::load_thumb(connection, id));
  }
  if (!thumb) return std::unexpected(no_photo());
  if (!thumb->bytes.empty()) return std::move(*thumb);

  std::optional<menu::StoredImage> photo;
  {
    KELPO_TRY_ASSIGN(auto connection, ctx.store().acquire());
    KELPO_TRY_ASSIGN(photo, menu::load_photo(connection, id));
  }
  if (!photo) return std::unexpected(no_photo());
  const std::int64_t version = photo->version;
  auto made = photos::encode_thumb(std::move(photo->bytes));
  if (!made) return std::unexpected(std::move(made).error());
  {
    // Saved only while `version` is still current; a newer upload keeps its own thumbnail. It
    // stands whatever is answered (a 304 to a browser that holds it) and holds the writer for
    // its statement alone.
    KELPO_TRY(ctx.write_apart([&](store::db::WriteTransaction& tx) {
      return menu::store_thumb(tx, id, made->bytes, version);
    }));
  }
  return menu::StoredImage{
      .version = version, .content_type = "image/jpeg", .bytes = std::move(made->bytes)};
}

Result get_photo(Context& ctx, Query<core::PhotoQuery> query) {
  const std::string id(ctx.path_param("id"));
  const bool thumb = query->size == "thumb";
  menu::StoredImage image;
  if (thumb) {
    KELPO_TRY_ASSIGN(image, read_thumb(ctx, id));
  } else {
    std::optional<menu::StoredImage> photo;
    {
      KELPO_TRY_ASSIGN(auto connection, ctx.store().acquire());
      KELPO_TRY_ASSIGN(photo, menu::load_photo(connection, id));
    }
    if (!photo) return std::unexpected(no_photo());
    image = std::move(*photo);
  }

  const std::string tag = photo_cache::entity_tag(id, image.version, thumb);
  const std::string caching(photo_cache::cache_control(query->v, image.version));
  Response answer = Response::empty(304);
  if (!photo_cache::matches(ctx.request().headers.find("if-none-match"), tag)) {
    answer = Response::empty(200);
    answer.headers.add("content-type", image.content_type);
    answer.body.assign(image.bytes.begin(), image.bytes.end());
  }
  answer.headers.add("etag", tag);
  answer.headers.add("cache-control", caching);
  return answer;
}

Json image_bytes_schema() {
  Json schema = Json::document_object();
  schema["type"] = "string";
  schema["format"] = "binary";
  schema["description"] = "Raw image bytes in the OpenAPI document.";
  return schema;
}

openapi::Component image_bytes() { return {"ImageBytes", &image_bytes_schema, nullptr}; }

}  // namespace

void add_photos(RouteTable& table) {
  using namespace openapi;
  const Access managers = staff(core::Permission::manage_menu);
  table.add(Route{
      .method = Method::put,
      .path = "/products/{id}/photo",
      .access = managers,
      .body_limit = photos::upload_limit,
      .handler = set_photo,
      .operation =
          Operation{
              .id = "setProductPhoto",
              .tag = "menu",
              .summary = "Upload or replace a product's photo: the raw image as the body.",
              .request_body =
                  RequestBodyDoc{.content = Content{.media_type = "image/jpeg",
                                                    .schema = SchemaUse::ref(image_bytes())},
                                 .description =
                                     "A JPEG, PNG or WebP image, up to 15 MB. Stored as JPEG, "
                                     "at most 800 px wide."},
              .responses = {response(200, {}, json(ref<core::Product>())), error_response(404),
                            response(413, "Larger than 15 MB"),
                            error_response(422, "`not_an_image`"),
                            error_response(503, "`photos_unavailable`")},
          },
  });
  // Table tablets show photos with nobody signed in; station screens never show them.
  table.add(Route{
      .method = Method::get,
      .path = "/products/{id}/photo",
      .access = screen_or_staff().also(kTable),
      .get_keeps_what_it_made = true,  // the thumbnail made at its first read
      .handler = get_photo,
      .operation =
          Operation{
              .id = "getProductPhoto",
              .tag = "menu",
              .summary = "The photo as JPEG. `ETag` + `If-None-Match` answer 304; with the "
                         "current\n`v` it is cacheable for a year.",
              .parameters = query_parameters<core::PhotoQuery>(QueryNulls::published),
              .responses = {response(200, {},
                                     Content{.media_type = "image/jpeg",
                                             .schema = SchemaUse::ref(image_bytes())}),
                            response(304, "Not modified"), error_response(404),
                            error_response(503, "`photos_unavailable`")},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/products/{id}/photo",
      .access = managers,
      .handler = remove_photo,
      .operation =
          Operation{
              .id = "removeProductPhoto",
              .tag = "menu",
              .responses = {response(200, {}, json(ref<core::Product>())), error_response(404)},
          },
  });
}

}  // namespace kelpo::hub::routes
