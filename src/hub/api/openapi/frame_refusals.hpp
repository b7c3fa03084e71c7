#pragma once

#include "hub/api/openapi/operation.hpp"

namespace kelpo::hub {
struct Route;
}

namespace kelpo::hub::openapi {

// Adds to `op` the refusals the frame gives around the route's handler, as its declaration
// implies them, so that no route lists them by hand: the device's token and kind, the
// idempotency layer of a guarded POST, the staff session, the reader of a required JSON body,
// a query's reader, the permission, and the disk's refusals of the store's reads and writes. A
// refusal whose code the operation already names under its status is left as the route wrote it;
// otherwise the frame's texts come first, in the order the frame checks, ahead of the
// operation's own text for that status. A query's plain-text 400 beside an error body's 400 is a
// programming error.
void add_frame_refusals(const Route& route, Operation& op);

}  // namespace kelpo::hub::openapi
