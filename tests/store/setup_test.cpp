#include "store/setup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "store/events.hpp"
#include "store/rows_fixture.hpp"

namespace kelpo::store {
namespace {

using testing::MigratedStoreTest;

core::ValidatedSetup casa(std::vector<core::ValidatedTaxRate> rates) {
  return core::ValidatedSetup{.restaurant_name = "Casa \"Luz\"",
                              .currency = "MXN",
                              .currency_digits = 2,
                              .timezone = "America/Mexico_City",
                              .locale = "es",
                              .tax_inclusive = true,
                              .tax_rates = std::move(rates),
                              .owner_name = "Ana",
                              .owner_pin = "12345"};
}

const std::vector<core::ValidatedTaxRate> kTwoRates = {{"IVA", 1600, true}, {"Exento", 0, false}};
constexpr std::string_view kHash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";

class SetupTest : public MigratedStoreTest {
 protected:
  // Runs the setup in its own transaction, committed only when it returns a location.
  StoreResult<std::optional<core::Location>> run_setup(const core::ValidatedSetup& setup) {
    auto tx = store_->begin();
    if (!tx) return std::unexpected(std::move(tx).error());
    auto location = setup::run(*tx, setup, kHash);
    if (location && *location) {
      if (auto done = tx->commit(); !done) return std::unexpected(std::move(done).error());
    }
    return location;
  }

  std::int64_t count(std::string_view table) {
    return store_->query("SELECT COUNT(*) FROM " + std::string(table))
        .fetch_scalar<std::int64_t>()
        .value();
  }
  std::vector<std::string> texts(std::string_view sql) {
    std::vector<std::string> out;
    auto done = store_->query(sql).for_each([&](const db::Row& row) -> db::Result<void> {
      auto text = row.get_at<std::string>(0);
      if (!text) return std::unexpected(std::move(text).error());
      out.push_back(std::move(*text));
      return {};
    });
    EXPECT_TRUE(done) << done.error().text();
    return out;
  }
};

TEST_F(SetupTest, FreshHubGetsLocationRatesOwnerFallbackAndOneEventEach) {
  EXPECT_FALSE(setup::location(*store_->acquire()).value());

  auto made = run_setup(casa(kTwoRates));
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(*made);
  const core::Location& location = **made;
  EXPECT_EQ(location.name, "Casa \"Luz\"");
  EXPECT_EQ(location.currency, "MXN");
  EXPECT_EQ(location.id.size(), 36u);
  EXPECT_EQ(setup::location(*store_->acquire()).value(), location);

  const std::string at = std::to_string(location.created_at);
  EXPECT_EQ(texts("SELECT name || ':' || rate_bp || ':' || is_default || ':' || sort || ':' || "
                  "created_at FROM tax_rate ORDER BY sort"),
            (std::vector<std::string>{"IVA:1600:1:0:" + at, "Exento:0:0:1:" + at}));
  EXPECT_EQ(
      texts("SELECT name || ':' || role || ':' || active || ':' || pin_hash || ':' || "
            "pin_length || ':' || created_at || ':' || updated_at FROM staff"),
      (std::vector<std::string>{"Ana:owner:1:" + std::string(kHash) + ":5:" + at + ":" + at}));
  EXPECT_EQ(texts("SELECT name || ':' || is_fallback FROM station"),
            (std::vector<std::string>{"General:1"}));

  const std::string owner_id = texts("SELECT id FROM staff").at(0);
  const std::vector<std::string> rate_ids = texts("SELECT id FROM tax_rate ORDER BY sort");
  EXPECT_EQ(texts("SELECT seq || ' ' || type || ' ' || entity || ' ' || entity_id || ' ' || "
                  "payload FROM event ORDER BY seq"),
            (std::vector<std::string>{
                "1 location.created location " + location.id + R"( {"createdAt":)" + at +
                    R"(,"currency":"MXN","currencyDigits":2,"id":")" + location.id +
                    R"(","locale":"es","name":"Casa \"Luz\"","taxInclusive":true,)"
                    R"("timezone":"America/Mexico_City"})",
                "2 tax_rate.created tax_rate " + rate_ids[0] + R"( {"id":")" + rate_ids[0] +
                    R"(","isDefault":true,"name":"IVA","rateBp":1600})",
                "3 tax_rate.created tax_rate " + rate_ids[1] + R"( {"id":")" + rate_ids[1] +
                    R"(","isDefault":false,"name":"Exento","rateBp":0})",
                "4 staff.created staff " + owner_id + R"( {"id":")" + owner_id +
                    R"(","name":"Ana","role":"owner"})",
            }));
  // Identifiers are made in the order location, rates, owner.
  EXPECT_LT(location.id, rate_ids[0]);
  EXPECT_LT(rate_ids[0], rate_ids[1]);
  EXPECT_LT(rate_ids[1], owner_id);
}

TEST_F(SetupTest, SecondSetupWritesNothing) {
  ASSERT_TRUE(run_setup(casa(kTwoRates)).value());
  auto again = run_setup(casa({{"Otro", 800, true}}));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(*again);
  EXPECT_EQ(count("location"), 1);
  EXPECT_EQ(count("tax_rate"), 2);
  EXPECT_EQ(count("staff"), 1);
  EXPECT_EQ(count("station"), 1);
  EXPECT_EQ(count("event"), 4);
}

TEST_F(SetupTest, SetupWithoutTaxRatesMakesNone) {
  ASSERT_TRUE(run_setup(casa({})).value());
  EXPECT_EQ(count("tax_rate"), 0);
  EXPECT_EQ(count("staff"), 1);
  EXPECT_EQ(texts("SELECT type FROM event ORDER BY seq"),
            (std::vector<std::string>{"location.created", "staff.created"}));
}

// A setup that fails part way leaves nothing behind once its transaction is dropped: not the
// location written before the failure, not its events.
TEST_F(SetupTest, FailedSetupLeavesNoRowAndNoEvent) {
  {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->connection().execute_batch(
        "CREATE TEMP TRIGGER refuse_staff BEFORE INSERT ON main.staff "
        "BEGIN SELECT RAISE(ABORT, 'staff refused'); END;"));
    auto failed = setup::run(*tx, casa(kTwoRates), kHash);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), StoreError::Kind::Database);
    ASSERT_TRUE(tx->connection().execute_batch("DROP TRIGGER temp.refuse_staff"));
  }
  for (auto table : {"location", "tax_rate", "staff", "station", "event"}) {
    EXPECT_EQ(count(table), 0) << table;
  }
  EXPECT_TRUE(run_setup(casa(kTwoRates)).value());
}

TEST_F(SetupTest, ConcurrentSetupsLeaveOneRestaurant) {
  constexpr int kThreads = 4;
  std::atomic<int> made{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto location = run_setup(casa({{"IVA " + std::to_string(t), 1600, true}}));
      if (!location) {
        ++failures;
      } else if (*location) {
        ++made;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(count("location"), 1);
  EXPECT_EQ(count("tax_rate"), 1);
  EXPECT_EQ(count("event"), 3);
}

TEST_F(SetupTest, StoredCurrencyDigitsOutsideAByteReadAsTwo) {
  ASSERT_TRUE(run_setup(casa({})).value());
  for (const std::int64_t digits : {300, -1}) {
    exec("PRAGMA ignore_check_constraints = ON; UPDATE location SET currency_digits = " +
         std::to_string(digits) + "; PRAGMA ignore_check_constraints = OFF;");
    EXPECT_EQ(setup::location(*store_->acquire()).value()->currency_digits, 2) << digits;
  }
  exec("UPDATE location SET currency_digits = 0");
  EXPECT_EQ(setup::location(*store_->acquire()).value()->currency_digits, 0);
}

}  // namespace
}  // namespace kelpo::store
