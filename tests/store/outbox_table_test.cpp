#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/enums.hpp"
#include "store/outbox.hpp"
#include "store/rows_fixture.hpp"

// The outbox table keeps a job's kind and state as their texts behind a CHECK that a migration
// writes out; the program reads and writes them through the enumerations' own texts. The two
// lists are kept by hand in two places, so a kind or state added to one alone must fail here,
// not at the first print job of that kind.
namespace kelpo::store {
namespace {

using testing::MigratedStoreTest;

class OutboxTableTest : public MigratedStoreTest {
 protected:
  // Whether the table takes a job of this kind in this state.
  bool takes(std::string_view kind, std::string_view state) {
    auto tx = store_->begin();
    EXPECT_TRUE(tx) << tx.error().text();
    if (!tx) return false;
    db::Connection& writer = *tx;
    auto inserted = writer
                        .query("INSERT INTO outbox (kind, printer_id, printer_name, printer_kind, "
                               "printer_address, bytes, state, created_at) "
                               "VALUES (?1, 'p', 'Cocina', 'network', '127.0.0.1:9100', X'1B40', "
                               "?2, 0)",
                               std::string(kind), std::string(state))
                        .execute();
    return inserted.has_value();  // the transaction rolls back as it is dropped
  }
};

TEST_F(OutboxTableTest, TakesEveryKindAndStateTheProgramNamesAndNoOther) {
  for (const std::string_view kind : core::enum_names<outbox::Kind>()) {
    EXPECT_TRUE(takes(kind, "owed")) << "kind " << kind;
  }
  for (const std::string_view state : core::enum_names<outbox::State>()) {
    EXPECT_TRUE(takes("ticket", state)) << "state " << state;
  }
  EXPECT_FALSE(takes("fax", "owed"));
  EXPECT_FALSE(takes("ticket", "lost"));
}

}  // namespace
}  // namespace kelpo::store
