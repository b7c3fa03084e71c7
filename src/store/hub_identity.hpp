#pragma once

#include <string>

#include "store/db/connection.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::devices {

// The hub's identity: the JSON string under the setting `hub_id`, made on the first call and
// kept from then on. Any stored string is returned unchanged; no row, or a value of another
// kind, gets a new identifier. Two first calls on different connections return the same
// identity: the new one is written only while the row holds no string, and the caller answers
// what the row holds afterwards. It may write: run it in the caller's write transaction (a read
// connection refuses the write), or see store/made_hub_identity.hpp.
StoreResult<std::string> hub_id(db::Connection& connection);

}  // namespace kelpo::store::devices
