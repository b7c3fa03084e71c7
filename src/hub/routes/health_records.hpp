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
};

constexpr auto describe(core::json::For<Health>) {
  using core::json::field;
  return core::json::record<Health>(
      "Health", field("status", &Health::status), field("version", &Health::version),
      field("api", &Health::api), field("seq", &Health::seq), field("hubId", &Health::hub_id),
      field("name", &Health::name), field("fingerprint", &Health::fingerprint));
}

}  // namespace kelpo::hub
