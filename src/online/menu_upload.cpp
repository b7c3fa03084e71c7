#include "online/menu_upload.hpp"

#include <set>
#include <vector>

#include "core/json/write.hpp"
#include "core/json/writer.hpp"
#include "store/menu/menu.hpp"
#include "store/menu/menu_photos.hpp"
#include "store/setup.hpp"
#include "store/store.hpp"

namespace kelpo::online {

using core::json::Json;

Json menu_document(const core::Location& location, const core::Menu& menu) {
  Json restaurant = Json::object();
  restaurant["name"] = location.name;
  restaurant["currency"] = location.currency;
  restaurant["currencyDigits"] = static_cast<std::int64_t>(location.currency_digits);
  restaurant["timezone"] = location.timezone;
  restaurant["taxInclusive"] = location.tax_inclusive;
  Json out = Json::object();
  out["restaurant"] = std::move(restaurant);
  out["categories"] = core::json::to_json(menu.categories);
  out["products"] = core::json::to_json(menu.products);
  out["taxRates"] = core::json::to_json(menu.tax_rates);
  return out;
}

PhotosSent read_photos_sent(const std::optional<std::string>& stored) {
  PhotosSent record;
  if (!stored) return record;
  auto value = core::json::parse(*stored);
  if (!value || !value->is_object()) return {};
  for (const auto& member : value->as_object()) {
    const Json& v = member.value;
    if (v.kind() == Json::Kind::unsigned_integer &&
        v.as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
      record[member.name] = static_cast<std::int64_t>(v.as_unsigned());
    } else if (v.kind() == Json::Kind::signed_integer) {
      record[member.name] = v.as_signed();
    } else {
      return {};
    }
  }
  return record;
}

std::string write_photos_sent(const PhotosSent& record) {
  Json out = Json::object();
  for (const auto& [id, version] : record) out[id] = version;
  return core::json::to_compact(out);
}

namespace {

std::expected<void, Error> save(Shared& shared, const PhotosSent& record) {
  std::vector<std::pair<std::string, std::string>> pair;
  pair.emplace_back(std::string(kPhotosSentKey), write_photos_sent(record));
  if (auto saved = shared.kv->set(std::move(pair)); !saved) {
    return std::unexpected(Error::store(saved.error()));
  }
  return {};
}

}  // namespace

boost::asio::awaitable<std::expected<void, Error>> sync_menu(std::shared_ptr<Shared> shared,
                                                             const CloudClient& client) {
  using Result = std::expected<void, Error>;
  if (!shared->store) co_return std::unexpected(Error::other("the store is not open"));
  std::optional<core::Location> location;
  std::optional<core::Menu> menu;
  {
    auto connection = shared->store->acquire();
    if (!connection) co_return std::unexpected(Error::store(connection.error()));
    auto read = store::setup::location(**connection);
    if (!read) co_return std::unexpected(Error::store(read.error()));
    if (!*read) co_return std::unexpected(Error::other("the restaurant isn't set up yet"));
    location = std::move(**read);
    auto loaded = store::menu::load_menu(**connection);
    if (!loaded) co_return std::unexpected(Error::store(loaded.error()));
    menu = std::move(*loaded);
  }
  if (auto sent = co_await client.put_menu(menu_document(*location, *menu)); !sent) {
    co_return std::unexpected(sent.error());
  }

  auto stored = shared->kv->get(kPhotosSentKey);
  if (!stored) co_return std::unexpected(Error::store(stored.error()));
  PhotosSent record = read_photos_sent(*stored);

  std::set<std::string> with_photo;
  for (const auto& product : menu->products) {
    if (!product.photo_version) continue;
    with_photo.insert(product.id);
    auto held = record.find(product.id);
    if (held != record.end() && held->second == *product.photo_version) continue;
    std::optional<store::menu::StoredImage> photo;
    {
      auto connection = shared->store->acquire();
      if (!connection) co_return std::unexpected(Error::store(connection.error()));
      auto loaded = store::menu::load_photo(**connection, product.id);
      if (!loaded) co_return std::unexpected(Error::store(loaded.error()));
      photo = std::move(*loaded);
    }
    if (!photo) continue;  // archived or its photo removed meanwhile: the next run looks again
    if (auto sent = co_await client.put_photo(product.id, photo->version, photo->content_type,
                                              photo->bytes);
        !sent) {
      co_return std::unexpected(sent.error());
    }
    record[product.id] = photo->version;
    if (auto saved = save(*shared, record); !saved) co_return std::unexpected(saved.error());
  }

  std::vector<std::string> gone;
  for (const auto& [id, version] : record) {
    if (!with_photo.contains(id)) gone.push_back(id);
  }
  for (const auto& id : gone) {
    if (auto deleted = co_await client.delete_photo(id); !deleted) {
      co_return std::unexpected(deleted.error());
    }
    record.erase(id);
    if (auto saved = save(*shared, record); !saved) co_return std::unexpected(saved.error());
  }
  co_return Result{};
}

}  // namespace kelpo::online
