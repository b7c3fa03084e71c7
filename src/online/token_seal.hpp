#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

// The hub token at rest. The hub hands the link the app's token key store (a libsodium
// secretbox whose key lives in its own 0600 file outside the data folder, so the database and
// its backups never carry a usable token). Sealed values begin "sealed:".
namespace kelpo::online {

struct TokenSealer {
  std::function<std::expected<std::string, std::string>(const std::string&)> seal;
  std::function<std::expected<std::string, std::string>(const std::string&)> open;
};

// The token of a stored value: a sealed value opened with the key, any other text as it is.
// A sealed value that does not open (the key is gone or another) counts as absent.
std::optional<std::string> open_hub_token(const TokenSealer& sealer, const std::string& stored);

}  // namespace kelpo::online
