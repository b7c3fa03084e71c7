#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/devices/records.hpp"
#include "core/json/record.hpp"

// What a terminal reads from a hub's answers. Members the records do not name are skipped.
namespace kelpo::client {

// GET /health, as far as a terminal reads it.
struct Health {
  std::string hub_id;
  std::optional<std::string> name;
  std::optional<std::string> fingerprint;
  // Read as a whole number; the link refuses one outside 0..4294967295.
  std::int64_t api = 0;
};

constexpr auto describe(core::json::For<Health>) {
  using core::json::field;
  return core::json::record<Health>(
      "Health", field("hubId", &Health::hub_id), field("name", &Health::name),
      field("fingerprint", &Health::fingerprint), field("api", &Health::api));
}

// The answer of a completed pairing.
using core::Paired;

}  // namespace kelpo::client
