#pragma once

#include "core/json/record.hpp"
#include "core/permissions.hpp"
#include "core/records/staff.hpp"

// JSON descriptions of the roles, the permissions and the staff request bodies. A role read
// from a request is one of the five texts; `Role::None` (a damaged stored row) has no text here
// and is never read from a request.
namespace kelpo::core {

constexpr auto describe(json::For<Role>) {
  return json::enumeration<Role>("Role", {"owner", "manager", "cashier", "waiter", "kitchen"});
}

constexpr auto describe(json::For<Permission>) {
  return json::enumeration<Permission>(
      "Permission",
      {"take_orders", "take_payments", "void_items", "refund", "apply_discounts", "open_drawer",
       "open_shift", "close_shift", "view_own_sales", "view_reports", "manage_menu",
       "manage_inventory", "manage_staff", "manage_settings", "use_kitchen", "sell_out_of_stock"});
}

constexpr auto describe(json::For<NewStaffInput>) {
  using json::field;
  return json::record<NewStaffInput>("NewStaffInput",  //
                                     field("name", &NewStaffInput::name),
                                     field("role", &NewStaffInput::role),
                                     field("pin", &NewStaffInput::pin).doc("4-6 digits."),
                                     field("stationId", &NewStaffInput::station_id)
                                         .tail_ok()
                                         .doc("Work area (station) this person works in."));
}

}  // namespace kelpo::core
