#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/db/connection.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

using Checksum = std::array<std::uint8_t, 48>;

// SHA-384 of the exact bytes (line ends included).
Checksum sha384(std::string_view bytes);

// One schema migration as the program carries it.
struct Migration {
  std::int64_t version;
  std::string description;
  std::string sql;
  Checksum checksum;

  // A migration whose checksum is computed from `sql` (fixtures in tests).
  static Migration make(std::int64_t version, std::string description, std::string sql);
};

// The migrations embedded from src/store/migrations/NNNN_name.sql at build time, in
// ascending version order. The description is the file name's words ("0012_discounts_
// voids_refunds.sql" is "discounts voids refunds"); the checksum was taken at build time.
std::span<const Migration> embedded_migrations();

namespace migrations {

// Brings the database on `connection` up to the last of `list` (ascending versions), keeping
// the `_migrations` ledger. Refuses a database whose ledger records a half-applied
// migration, a version that `list` lacks, or a checksum that differs. Each migration runs in
// its own transaction; those applied before a failure stay applied. Every failure is of the
// Migrate kind.
StoreResult<void> run(db::Connection& connection, std::span<const Migration> list);

// One row of the `_migrations` ledger.
struct LedgerRow {
  std::int64_t version = 0;
  std::string description;
  std::string installed_on;
  bool success = false;
  std::vector<std::uint8_t> checksum;
  std::int64_t execution_time = 0;  // nanoseconds

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("version", r.version);
    visit("description", r.description);
    visit("installed_on", r.installed_on);
    visit("success", r.success);
    visit("checksum", r.checksum);
    visit("execution_time", r.execution_time);
  }
};

// Every ledger row, by version.
inline constexpr std::string_view kLedgerList =
    "SELECT version, description, installed_on, success, checksum,\n"
    "       execution_time FROM _migrations ORDER BY version";

// The highest version recorded with success, 0 when none (also when there is no ledger).
StoreResult<std::int64_t> schema_version(db::Connection& connection);

}  // namespace migrations

}  // namespace kelpo::store
