#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "core/menu/answers.hpp"
#include "core/setup/location.hpp"
#include "online/cloud_client.hpp"
#include "online/error.hpp"
#include "online/shared.hpp"

// One upload of the menu and the product photos. The whole menu goes as one document; then each
// photo the service does not hold in its current version is uploaded, one at a time, and each
// photo that left the menu is deleted there. What the service holds is remembered under
// `photos_sent` (product id → photo version) and rewritten after every single photo, so an
// interrupted run repeats no finished photo. No database connection is held while a request to
// the service is outstanding.
namespace kelpo::online {

using PhotosSent = std::map<std::string, std::int64_t>;

// The menu document: restaurant, live categories, products and tax rates, objects with their
// members in name order; stations, the locale and the location's id are left out.
core::json::Json menu_document(const core::Location& location, const core::Menu& menu);

// A stored record; a missing or unreadable one (not an object of integers) is empty.
PhotosSent read_photos_sent(const std::optional<std::string>& stored);
// Compact JSON, members in ascending byte order of the product ids; "{}" when empty.
std::string write_photos_sent(const PhotosSent& record);

// Fails with `other` "the restaurant isn't set up yet" without a location; otherwise with the
// first failure of the store or the service.
boost::asio::awaitable<std::expected<void, Error>> sync_menu(std::shared_ptr<Shared> shared,
                                                             const CloudClient& client);

}  // namespace kelpo::online
