#pragma once

#include <string>

#include "store/store_error.hpp"

namespace kelpo::store {
class Store;
}

namespace kelpo::store::devices {

// The hub's identity (store/hub_identity.hpp) for a caller that holds the store: read on a read
// connection; when none is stored yet (the start could not store it), made in a write
// transaction of its own on the writer. Never called while this thread holds a write
// transaction (it would wait for itself).
StoreResult<std::string> made_hub_id(const Store& store);

}  // namespace kelpo::store::devices
