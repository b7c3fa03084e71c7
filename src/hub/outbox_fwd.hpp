#pragma once

// The outbox's names that the request's unit and the handler's context pass on without looking
// inside (hub/outbox.hpp holds them whole): a print job owed is only named here, so printing's
// headers (devices/) reach the routes that print and no other.

#include <vector>

#include "hub/api_error/response.hpp"
#include "store/outbox.hpp"

namespace kelpo::core {
struct PrintFailure;
}

namespace kelpo::devices {
class BluetoothLink;
}

namespace kelpo::hub::outbox {

using store::outbox::Kind;
using store::outbox::Owner;

// A job a handler owes (hub/outbox.hpp).
struct Owed;

// How a route that owes print jobs completes its answer as it stood at the commit with the jobs'
// failures (sorted by printer name): the same on the request itself and on a retry of its kept
// work, so both answer alike. A completed answer of 500 to 599 is never stored: its claim is
// given up, and a retry runs the request afresh (a bill whose printer failed prints again).
using Completion = Response (*)(Response answer, const std::vector<core::PrintFailure>& failures);

}  // namespace kelpo::hub::outbox
