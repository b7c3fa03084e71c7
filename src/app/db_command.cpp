#include "app/db_command.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "store/events.hpp"
#include "store/migrations.hpp"
#include "store/store.hpp"

namespace kelpo::app {
namespace {

std::string short_hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out + "...";
}

}  // namespace

int run_db_command(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
  auto store = store::Store::open(file);
  if (!store) {
    err << "cannot open database " << file.string() << ": " << store.error().text() << '\n';
    return 1;
  }
  auto ledger =
      store->query(store::migrations::kLedgerList).fetch_all<store::migrations::LedgerRow>();
  if (!ledger) {
    err << "cannot read the migration ledger: " << ledger.error().text() << '\n';
    return 1;
  }
  out << "database " << file.string() << '\n' << "migrations:\n";
  for (const auto& row : *ledger) {
    out << "  " << row.version << "  " << row.description << "  "
        << (row.success ? "applied" : "HALF APPLIED") << "  " << row.installed_on << "  "
        << row.execution_time << " ns  sha384 " << short_hex(row.checksum) << '\n';
  }

  auto connection = store->acquire();
  if (!connection) {
    err << "cannot read the event log: " << connection.error().text() << '\n';
    return 1;
  }
  auto latest = store::events::latest_seq(*connection);
  if (!latest) {
    err << "cannot read the event log: " << latest.error().text() << '\n';
    return 1;
  }
  if (*latest == 0) {
    out << "latest event: none\n";
    return 0;
  }
  auto last = store::events::since(*connection, *latest - 1, 1);
  if (!last || last->empty()) {
    err << "cannot read the event log: "
        << (last ? std::string("event vanished") : last.error().text()) << '\n';
    return 1;
  }
  const auto& e = last->front();
  out << "latest event: " << e.seq << "  " << e.type << "  " << e.entity << " " << e.entity_id
      << "  at " << e.created_at << '\n';
  return 0;
}

}  // namespace kelpo::app
