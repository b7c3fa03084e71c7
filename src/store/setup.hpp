#pragma once

// The restaurant this hub serves (the single `location` row) and the first-run setup that
// writes it. The hub counts as set up once the row exists; nothing changes it afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/setup/location.hpp"
#include "core/setup/rules.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

// The `location` row as stored (`singleton` is not read).
struct LocationRow {
  std::string id;
  std::string name;
  std::string currency;
  std::int64_t currency_digits = 0;
  std::string timezone;
  std::string locale;
  bool tax_inclusive = false;
  std::int64_t created_at = 0;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("currency", r.currency);
    visit("currency_digits", r.currency_digits);
    visit("timezone", r.timezone);
    visit("locale", r.locale);
    visit("tax_inclusive", r.tax_inclusive);
    visit("created_at", r.created_at);
  }

  // The record the system passes around. Currency digits outside 0..255 (only a damaged
  // file holds them; the schema keeps 0..3) read as 2.
  core::Location to_location() const;
};

namespace setup {

// The restaurant, or nothing before the first-run setup.
StoreResult<std::optional<core::Location>> location(db::Connection& connection);

// The first-run setup, on the caller's write transaction: the location, the tax rates in the
// given order, the owner (PIN stored only as `pin_hash`), an event for each, and the fallback
// work area through the station upgrade. Answers the new location, or nothing, having written
// nothing, when the hub is already set up. Commits nothing: the caller commits after a
// returned location and drops the transaction otherwise.
StoreResult<std::optional<core::Location>> run(db::WriteTransaction& tx,
                                               const core::ValidatedSetup& setup,
                                               std::string_view pin_hash);

}  // namespace setup
}  // namespace kelpo::store
