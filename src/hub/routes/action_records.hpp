#pragma once

#include <optional>
#include <string>

#include "core/json/record.hpp"

// Small request bodies of single actions: opening the cash drawer, sending an order's new lines
// to the kitchen, and staging a backup restore.
namespace kelpo::hub {

// POST /drawer/open: why the drawer is opened, or none.
struct OpenDrawer {
  std::optional<std::string> reason;
};

constexpr auto describe(core::json::For<OpenDrawer>) {
  using core::json::field;
  return core::json::record<OpenDrawer>("OpenDrawer", field("reason", &OpenDrawer::reason));
}

// POST /orders/{id}/send (and the optional body of accepting a service request).
struct SendInput {
  bool confirm_low_stock = false;
};

constexpr auto describe(core::json::For<SendInput>) {
  using core::json::field;
  return core::json::record<SendInput>(
      "SendInput",
      field("confirmLowStock", &SendInput::confirm_low_stock)
          .defaulted()
          .doc("The cashier saw the \"running low\" warning and wants to sell anyway."));
}

// POST /backups/restore: a file name from the backup list, or a full path.
struct RestoreInput {
  std::string file;
};

constexpr auto describe(core::json::For<RestoreInput>) {
  using core::json::field;
  return core::json::record<RestoreInput>(
      "RestoreInput", field("file", &RestoreInput::file)
                          .doc("A backup file: a name from `GET /backups` or a full path."));
}

}  // namespace kelpo::hub
