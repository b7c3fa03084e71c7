#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/command_error.hpp"
#include "app/link/hub_address.hpp"
#include "client/link.hpp"

// The app commands' side of the hub link: probing a candidate hub and pairing with it, with the
// link's failures turned into the interface's command errors. Each call runs the link's exchange
// on a runtime of its own on the calling thread and returns when it is over: call from a task,
// never from the shell's main thread. Safe from any number of threads at once.
namespace kelpo::app::link {

// How long one probe or pairing may take as a whole. The link bounds connecting and the
// handshake only; a hub that takes the request and never answers would otherwise hold a role
// command (and every role command after it) for good.
inline constexpr std::chrono::milliseconds kExchangeDeadline{15000};

// `hub_unreachable`, `hub_certificate_changed`, `hub_protocol` with the link's text; a hub's
// refusal passes its own code and message through unchanged.
CommandError from_link_error(const client::link::LinkError& error);

// What `probe_hub` answers: {hubId, name, fingerprint, api}.
struct HubProbe {
  std::string hub_id;
  std::optional<std::string> name;
  std::string fingerprint;
  std::uint32_t api = 0;
};
std::string to_json(const HubProbe& probe);

// A pin must have 16 characters or more; a shorter one is refused before the hub is contacted,
// with `invalid_fingerprint`.
std::expected<void, CommandError> check_pin(const std::string& pin);

// Resolves `address`, then GET /health pinned to `fingerprint` when given, else recording the
// certificate the handshake shows. The fingerprint answered is the handshake's.
// Past `whole`, `hub_unreachable`.
std::expected<HubProbe, CommandError> probe_hub(
    const std::string& address, const std::optional<std::string>& fingerprint,
    client::link::Deadlines deadlines = {}, std::chrono::milliseconds whole = kExchangeDeadline);

// POST /pair to the resolved `address`, pinned to `fingerprint`. Past `whole`, `hub_unreachable`.
std::expected<client::Paired, CommandError> pair_with_hub(
    tcp::endpoint address, const std::string& fingerprint, const std::string& code,
    const std::string& name, const std::string& kind, client::link::Deadlines deadlines = {},
    std::chrono::milliseconds whole = kExchangeDeadline);

}  // namespace kelpo::app::link
