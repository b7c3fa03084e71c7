#pragma once

#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/kitchen/kitchen_status.hpp"

namespace kelpo::store {

// A line's or an order's kitchen progress as stored: NULL (nothing sent), and any text that names
// no status, read as none. The column has no CHECK, so a damaged text must not pass for "new" on
// the registers' floor and order list; it is not an error either. Pure; any thread.
inline std::optional<core::KitchenStatus> kitchen_status_of(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return core::json::from_text<core::KitchenStatus>(*text);
}

}  // namespace kelpo::store
