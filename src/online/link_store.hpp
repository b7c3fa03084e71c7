#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/online/cloud_records.hpp"
#include "online/error.hpp"
#include "online/shared.hpp"

// The stored link and hub token. The hub counts as linked only when both are present and
// readable: a `link` that no longer reads, or a token that no longer opens, reads as not linked
// (so the plugin list still answers) and the owner links again.
namespace kelpo::online {

struct StoredLink {
  core::online::Link link;
  std::string token;
};

// Reads `link`, then `hub_token` (both always read). A store failure is `store`.
std::expected<std::optional<StoredLink>, Error> read_link(Shared& shared);

// Seals the token and stores `hub_token` and `link` in one transaction.
std::expected<void, Error> save_link(Shared& shared, const std::string& token,
                                     const core::online::Link& link);

// Deletes `hub_token`, `link` and `photos_sent`, in that order; the first failure stops it.
std::expected<void, Error> forget_link(Shared& shared);

}  // namespace kelpo::online
