#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hub/api/http.hpp"
#include "hub/api/router.hpp"
#include "hub/state.hpp"

namespace kelpo::hub::auth {

// The token of an Authorization header: everything after exactly "Bearer " (case-sensitive, not
// trimmed, possibly empty). Nothing when the header is missing, shorter than 7 bytes, holds a
// byte outside visible ASCII and tab, or does not start with "Bearer ".
std::optional<std::string_view> bearer_token(const Request& request);

// Compares two tokens in time that does not depend on where they differ.
bool tokens_equal(std::string_view a, std::string_view b);

// Whether a device of `kind` ("register", "kds", "mobile", "table") may call the route, as the
// route declares (HEAD is served by the GET route). A known path without a route for the method
// is open to registers and phones alone, which then get its 405. Any other kind (a stored text
// the hub does not know) may call nothing.
bool kind_allows(std::string_view kind, const Route* route);

// The device authentication of every protected route, on the request head: the hub's own
// interface on the loopback listener with the local token, or a paired device on the network with
// its token (the request is then marked with it). Everyone else gets 401 `unauthorized`, a device
// whose kind the route does not admit 403 `forbidden`.
HeadCheck require_device(std::shared_ptr<const ServerState> state);

}  // namespace kelpo::hub::auth
