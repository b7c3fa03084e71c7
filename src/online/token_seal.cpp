#include "online/token_seal.hpp"

namespace kelpo::online {

std::optional<std::string> open_hub_token(const TokenSealer& sealer, const std::string& stored) {
  if (!stored.starts_with("sealed:")) return stored;
  if (!sealer.open) return std::nullopt;
  auto opened = sealer.open(stored);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

}  // namespace kelpo::online
