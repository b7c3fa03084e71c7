#pragma once

#include <optional>
#include <string>

#include "store/db/connection.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::devices {

// The hub's identity (store/hub_identity.hpp) as stored, without ever making one: none while the
// setting holds no string. Writes nothing, so a read that must never write (the health route's)
// can use it.
StoreResult<std::optional<std::string>> stored_hub_id(db::Connection& connection);

}  // namespace kelpo::store::devices
