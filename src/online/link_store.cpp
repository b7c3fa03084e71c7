#include "online/link_store.hpp"

#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace kelpo::online {

std::expected<std::optional<StoredLink>, Error> read_link(Shared& shared) {
  auto link_text = shared.kv->get(kLinkKey);
  auto token_text = shared.kv->get(kHubTokenKey);
  if (!link_text) return std::unexpected(Error::store(link_text.error()));
  if (!token_text) return std::unexpected(Error::store(token_text.error()));
  if (!*link_text || !*token_text) return std::optional<StoredLink>{};
  auto link = core::json::read<core::online::Link>(**link_text);
  if (!link) return std::optional<StoredLink>{};
  auto token = open_hub_token(shared.sealer, **token_text);
  if (!token) return std::optional<StoredLink>{};
  return std::optional<StoredLink>(StoredLink{std::move(*link), std::move(*token)});
}

std::expected<void, Error> save_link(Shared& shared, const std::string& token,
                                     const core::online::Link& link) {
  if (!shared.sealer.seal) return std::unexpected(Error::other("the token key store is missing"));
  auto sealed = shared.sealer.seal(token);
  if (!sealed) return std::unexpected(Error::other(sealed.error()));
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.emplace_back(std::string(kHubTokenKey), std::move(*sealed));
  pairs.emplace_back(std::string(kLinkKey), core::json::write(link));
  if (auto saved = shared.kv->set(std::move(pairs)); !saved) {
    return std::unexpected(Error::store(saved.error()));
  }
  return {};
}

std::expected<void, Error> forget_link(Shared& shared) {
  for (auto key : {kHubTokenKey, kLinkKey, kPhotosSentKey}) {
    if (auto removed = shared.kv->remove(key); !removed) {
      return std::unexpected(Error::store(removed.error()));
    }
  }
  return {};
}

}  // namespace kelpo::online
