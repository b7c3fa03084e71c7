#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace kelpo::hub {

// The answer of GET /health: who this hub is and whether it is up. Every member is always
// written (an absent value as null).
struct Health {
  std::string status = "ok";
  std::string version;
  std::uint32_t api = 1;
  std::int64_t seq = 0;
  std::string hub_id;
  std::optional<std::string> name;
  std::optional<std::string> fingerprint;
  std::optional<std::string> reason;
};

constexpr auto describe(core::json::For<Health>) {
  using core::json::field;
  return core::json::record<Health>(
      "Health",
      field("status", &Health::status)
          .doc("`ok`, or `degraded` while the hub serves but cannot do all its work (see "
               "`reason`)."),
      field("version", &Health::version), field("api", &Health::api),
      field("seq", &Health::seq)
          .doc("Latest event sequence number; lets clients see whether they're behind."),
      field("hubId", &Health::hub_id).doc("This hub's stable id (also advertised over mDNS)."),
      field("name", &Health::name).doc("The restaurant's name, once set up."),
      field("fingerprint", &Health::fingerprint)
          .doc("SHA-256 of the LAN TLS certificate; `None` when the hub is local-only."),
      field("reason", &Health::reason)
          .doc("Why the hub is degraded, as the error code its refused writes answer: "
               "`disk_full` (no space left on its disk), `storage_unavailable` (its disk "
               "fails), `data_folder_gone` (its data folder was moved or deleted while it ran) "
               "or `database_damaged` (a damaged page was met, until an integrity check "
               "passes); null while the status is `ok`."));
}

}  // namespace kelpo::hub
