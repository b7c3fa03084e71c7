#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a product's photo is cached by clients: its entity tag, its caching rule, and whether a
// client's `If-None-Match` already holds it. Pure functions, any thread.
namespace kelpo::hub::routes::photo_cache {

// "\"<product id>-<version>\"", with "-thumb" before the closing quote for the thumbnail.
std::string entity_tag(std::string_view product_id, std::int64_t version, bool thumb);

// A year, immutable, when the URL names the version served (a new photo gets a new URL);
// otherwise the client must revalidate.
std::string_view cache_control(std::optional<std::int64_t> asked_version,
                               std::int64_t served_version);

// Whether one of the header's comma-separated items, trimmed, is exactly `tag`. A header with a
// byte outside visible ASCII, space and tab matches nothing; `*` and weak tags are compared as
// plain text, so they never match.
bool matches(std::optional<std::string_view> if_none_match, std::string_view tag);

}  // namespace kelpo::hub::routes::photo_cache
