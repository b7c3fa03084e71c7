#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/plugins/records.hpp"
#include "store/store_error.hpp"

// The plugin's private key-value rows (`plugin_kv` under the plugin's id). The plugin host owns
// that table and its operations; the hub hands the link an implementation over them. Any
// thread; each call is its own statement or transaction.
namespace kelpo::online {

class KeyValues {
 public:
  virtual ~KeyValues() = default;
  virtual store::StoreResult<std::optional<std::string>> get(std::string_view key) = 0;
  // Sets every pair in one write transaction: all of them are stored or none.
  virtual store::StoreResult<void> set(std::vector<std::pair<std::string, std::string>> pairs) = 0;
  virtual store::StoreResult<void> remove(std::string_view key) = 0;
  // Keeps inbox messages the hub acknowledged without acting on them, for the owner to read
  // (store/online/dead_letters.hpp: bounded, the oldest dropped), all in one write. Answers,
  // letter by letter, whether its id was new.
  virtual store::StoreResult<std::vector<bool>> keep_dead_letters(
      const std::vector<core::DeadLetter>& letters) = 0;
};

// The keys of the link.
inline constexpr std::string_view kLinkKey = "link";
inline constexpr std::string_view kHubTokenKey = "hub_token";
inline constexpr std::string_view kPhotosSentKey = "photos_sent";

}  // namespace kelpo::online
