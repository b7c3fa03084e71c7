#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/devices/records.hpp"
#include "core/json/record.hpp"

// Answers of the pairing routes; only ever written.
namespace kelpo::hub {

// POST /devices/pairing-code: what a new device needs to find and trust this hub.
struct PairingCode {
  std::string code;
  std::int64_t expires_at = 0;
  std::string hub_id;
  std::optional<std::string> hub_name;
  std::optional<std::string> fingerprint;
  std::vector<std::string> addresses;
  std::optional<std::uint16_t> port;
};

constexpr auto describe(core::json::For<PairingCode>) {
  using core::json::field;
  return core::json::record<PairingCode>(
             "PairingCode", field("code", &PairingCode::code),
             field("expiresAt", &PairingCode::expires_at).doc("Unix ms."),
             field("hubId", &PairingCode::hub_id), field("hubName", &PairingCode::hub_name),
             field("fingerprint", &PairingCode::fingerprint)
                 .doc(
                     "Full SHA-256 of the hub's certificate; `None` when the LAN listener is off."),
             field("addresses", &PairingCode::addresses)
                 .doc("LAN addresses (IPv4 first) and port devices can reach."),
             field("port", &PairingCode::port))
      .doc(
          "Everything a new device needs to find and trust this hub. The UI turns\n"
          "it into the QR: `kelpo://pair?h=<host:port>&fp=<fingerprint>&c=<code>`.");
}

// POST /pair's answer, which the terminal reads too.
using core::Paired;

}  // namespace kelpo::hub
