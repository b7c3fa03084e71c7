#include "store/made_hub_identity.hpp"

#include "store/hub_identity.hpp"
#include "store/store.hpp"
#include "store/stored_hub_identity.hpp"
#include "store/try.hpp"

namespace kelpo::store::devices {

StoreResult<std::string> made_hub_id(const Store& store) {
  {
    KELPO_TRY_ASSIGN(auto connection, store.acquire());
    KELPO_TRY_ASSIGN(auto stored, stored_hub_id(connection));
    if (stored) return std::move(*stored);
  }  // the read connection goes back before the writer is waited for
  KELPO_TRY_ASSIGN(auto tx, store.begin());
  KELPO_TRY_ASSIGN(auto id, hub_id(tx));
  KELPO_TRY(tx.commit());
  return id;
}

}  // namespace kelpo::store::devices
