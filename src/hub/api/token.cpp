#include "hub/api/token.hpp"

namespace kelpo::hub {

namespace auth {

std::string hash_token(std::string_view token) { return sha256_hex(token); }

}  // namespace auth

}  // namespace kelpo::hub
