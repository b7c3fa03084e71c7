#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/kitchen/when_closed.hpp"

// Records of the work areas (stations): the request bodies that create and change one, and the
// station as the API shows it.
namespace kelpo::core {

// POST /stations: a new work area.
struct StationInput {
  std::string name;
  WhenClosed when_closed = WhenClosed::Reroute;
  std::vector<std::string> printer_ids;

  bool operator==(const StationInput&) const = default;
};

constexpr auto describe(json::For<StationInput>) {
  using json::field;
  return json::record<StationInput>("StationInput", field("name", &StationInput::name),
                                    field("whenClosed", &StationInput::when_closed).defaulted(),
                                    field("printerIds", &StationInput::printer_ids).defaulted());
}

// PATCH /stations/{id}: every member optional; none leaves that part unchanged.
struct StationPatch {
  std::optional<std::string> name;
  std::optional<std::int64_t> sort;
  std::optional<WhenClosed> when_closed;
  std::optional<std::vector<std::string>> printer_ids;
  std::optional<bool> is_fallback;
  std::optional<std::int64_t> warn_minutes;
  std::optional<std::int64_t> late_minutes;

  bool operator==(const StationPatch&) const = default;
};

constexpr auto describe(json::For<StationPatch>) {
  using json::field;
  return json::record<StationPatch>(
      "StationPatch", field("name", &StationPatch::name), field("sort", &StationPatch::sort),
      field("whenClosed", &StationPatch::when_closed),
      field("printerIds", &StationPatch::printer_ids).doc("Replaces the station's printers."),
      field("isFallback", &StationPatch::is_fallback)
          .doc("Only `true` is meaningful: makes this the fallback "
               "(moving the flag)."),
      field("warnMinutes", &StationPatch::warn_minutes)
          .doc("Screen age colors; sent together, warn < late, "
               "1\u2013240 minutes."),
      field("lateMinutes", &StationPatch::late_minutes));
}

// A live work area. The routing rule reads `id`, `is_fallback`, `is_open` and `when_closed`.
struct Station {
  std::string id;
  std::string name;
  std::int64_t sort = 0;
  bool is_fallback = false;
  bool is_open = true;
  WhenClosed when_closed = WhenClosed::Reroute;
  std::vector<std::string> printer_ids;
  std::int64_t warn_minutes = 8;
  std::int64_t late_minutes = 15;

  bool operator==(const Station&) const = default;
};

constexpr auto describe(json::For<Station>) {
  using json::field;
  return json::record<Station>(
      "Station", field("id", &Station::id), field("name", &Station::name),
      field("sort", &Station::sort),
      field("isFallback", &Station::is_fallback)
          .doc("Items without a station, and rerouted items, go here. Exactly one."),
      field("isOpen", &Station::is_open), field("whenClosed", &Station::when_closed),
      field("printerIds", &Station::printer_ids)
          .doc("Tickets print here; none = the receipt printer."),
      field("warnMinutes", &Station::warn_minutes)
          .doc("On its screen, tickets turn amber after this many minutes\u2026"),
      field("lateMinutes", &Station::late_minutes).doc("\u2026and red after this many."));
}

}  // namespace kelpo::core
