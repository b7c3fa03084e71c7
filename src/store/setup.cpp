#include "store/setup.hpp"

#include <utility>

#include "core/enums.hpp"
#include "core/id.hpp"
#include "core/json/json.hpp"
#include "core/staff/role.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/kitchen/station_upgrade.hpp"
#include "store/try.hpp"

namespace kelpo::store {
namespace setup {
namespace {

constexpr std::string_view kSelectLocation =
    "SELECT id, name, currency, currency_digits, timezone, locale, tax_inclusive, created_at\n"
    "         FROM location";

// Payload of "tax_rate.created".
struct TaxRateCreated {
  std::string id;
  std::string name;
  std::int64_t rate_bp = 0;
  bool is_default = false;
};
constexpr auto describe(core::json::For<TaxRateCreated>) {
  using core::json::field;
  return core::json::record<TaxRateCreated>(
      "TaxRateCreated", field("id", &TaxRateCreated::id), field("name", &TaxRateCreated::name),
      field("rateBp", &TaxRateCreated::rate_bp), field("isDefault", &TaxRateCreated::is_default));
}

// Payload of the owner's "staff.created": no PIN and no hash.
struct OwnerCreated {
  std::string id;
  std::string name;
  std::string role;
};
constexpr auto describe(core::json::For<OwnerCreated>) {
  using core::json::field;
  return core::json::record<OwnerCreated>("OwnerCreated", field("id", &OwnerCreated::id),
                                          field("name", &OwnerCreated::name),
                                          field("role", &OwnerCreated::role));
}

StoreResult<std::optional<core::Location>> read_location(db::Query query) {
  KELPO_TRY_ASSIGN(auto row, query.fetch_optional<LocationRow>());
  if (!row) return std::optional<core::Location>{};
  return std::optional<core::Location>(row->to_location());
}

}  // namespace

StoreResult<std::optional<core::Location>> location(db::Connection& connection) {
  return read_location(connection.query(kSelectLocation));
}

StoreResult<std::optional<core::Location>> run(db::WriteTransaction& tx,
                                               const core::ValidatedSetup& setup,
                                               std::string_view pin_hash) {
  KELPO_TRY_ASSIGN(auto existing, location(tx.connection()));
  if (existing) return std::optional<core::Location>{};

  const std::int64_t now = core::id::now_ms();
  core::Location made{.id = core::id::new_id(),
                      .name = setup.restaurant_name,
                      .currency = setup.currency,
                      .currency_digits = setup.currency_digits,
                      .timezone = setup.timezone,
                      .locale = setup.locale,
                      .tax_inclusive = setup.tax_inclusive,
                      .created_at = now};
  KELPO_TRY(tx.query("INSERT INTO location (id, name, currency, currency_digits, timezone, "
                     "locale, tax_inclusive, created_at)\n"
                     "         VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     made.id, made.name, made.currency, made.currency_digits, made.timezone,
                     made.locale, made.tax_inclusive, made.created_at)
                .execute());
  KELPO_TRY(events::append(
      tx, {.type = EventType::LocationCreated, .entity_id = made.id, .payload = made}));

  std::int64_t sort = 0;
  for (const core::ValidatedTaxRate& rate : setup.tax_rates) {
    TaxRateCreated created{core::id::new_id(), rate.name, rate.rate_bp, rate.is_default};
    KELPO_TRY(tx.query("INSERT INTO tax_rate (id, name, rate_bp, is_default, sort, created_at)\n"
                       "             VALUES (?, ?, ?, ?, ?, ?)",
                       created.id, created.name, created.rate_bp, created.is_default, sort, now)
                  .execute());
    KELPO_TRY(events::append(
        tx, {.type = EventType::TaxRateCreated, .entity_id = created.id, .payload = created}));
    ++sort;
  }

  OwnerCreated owner{core::id::new_id(), setup.owner_name,
                     std::string(core::to_text(core::Role::Owner))};
  const auto pin_length = static_cast<std::int64_t>(setup.owner_pin.size());
  KELPO_TRY(tx.query("INSERT INTO staff (id, name, pin_hash, pin_length, role, created_at, "
                     "updated_at)\n"
                     "         VALUES (?, ?, ?, ?, 'owner', ?, ?)",
                     owner.id, owner.name, pin_hash, pin_length, now, now)
                .execute());
  KELPO_TRY(events::append(
      tx, {.type = EventType::StaffCreated, .entity_id = owner.id, .payload = owner}));

  KELPO_TRY(stations::upgrade(tx));
  return std::optional<core::Location>(std::move(made));
}

}  // namespace setup

core::Location LocationRow::to_location() const {
  const bool digits_fit = currency_digits >= 0 && currency_digits <= 255;
  return core::Location{
      .id = id,
      .name = name,
      .currency = currency,
      .currency_digits = static_cast<std::uint8_t>(digits_fit ? currency_digits : 2),
      .timezone = timezone,
      .locale = locale,
      .tax_inclusive = tax_inclusive,
      .created_at = created_at};
}

}  // namespace kelpo::store
