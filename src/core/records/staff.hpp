#pragma once

#include <optional>
#include <string>

#include "core/enums.hpp"
#include "core/json/patch.hpp"
#include "core/json/record.hpp"

// Request bodies that create and change staff members. PINs are texts, never trimmed.
namespace kelpo::core {

// POST /staff.
struct NewStaffInput {
  std::string name;
  Role role = Role::Cashier;
  std::string pin;
  std::optional<std::string> station_id;

  bool operator==(const NewStaffInput&) const = default;
};

constexpr auto describe(json::For<NewStaffInput>) {
  using json::field;
  return json::record<NewStaffInput>(
      "NewStaffInput", field("name", &NewStaffInput::name), field("role", &NewStaffInput::role),
      field("pin", &NewStaffInput::pin),
      field("stationId", &NewStaffInput::station_id).tail_ok().doc("Optional work area."));
}

// PATCH /staff/{id}: absent members stay unchanged.
struct StaffPatch {
  std::optional<std::string> name;
  std::optional<Role> role;
  std::optional<std::string> pin;
  std::optional<bool> active;
  json::Patch<std::string> station_id;  // null removes the work area

  bool operator==(const StaffPatch&) const = default;
};

constexpr auto describe(json::For<StaffPatch>) {
  using json::field;
  return json::record<StaffPatch>(
             "StaffPatch", field("name", &StaffPatch::name), field("role", &StaffPatch::role),
             field("pin", &StaffPatch::pin), field("active", &StaffPatch::active),
             field("stationId", &StaffPatch::station_id).doc("`null` removes the area."))
      .doc("Partial update; omitted fields are unchanged.");
}

}  // namespace kelpo::core
