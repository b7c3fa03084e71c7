#include "store/kitchen/station_upgrade.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skip_test.hpp"
#include "store/open_options.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

using testing::TempDir;

// The program's own migrations up to the version the upgrade needs, so that the store runs
// it at open on the schema it was written for.
std::vector<Migration> fixture_migrations() {
  const auto all = embedded_migrations();
  std::vector<Migration> list;
  for (const auto& migration : all) {
    if (migration.version <= stations::kUpgradeNeedsVersion) list.push_back(migration);
  }
  return list;
}

// The rows a set-up location has before any printer or category.
constexpr std::string_view kLocation = R"sql(
INSERT INTO location (id, name, currency, currency_digits, timezone, locale, tax_inclusive,
    created_at) VALUES ('loc', 'Casa', 'EUR', 2, 'UTC', 'en', 1, 1);
)sql";

constexpr std::string_view kBarFryerGrill = R"sql(
INSERT INTO printer (id, name, kind, address, created_at, updated_at) VALUES
    ('p-bar', 'Bar', 'network', '10.0.0.1:9100', 1, 1),
    ('p-fry', 'Fryer', 'network', '10.0.0.2:9100', 1, 1),
    ('p-grill', 'Grill', 'network', '10.0.0.3:9100', 1, 1);
INSERT INTO category (id, name, color, sort, created_at) VALUES
    ('c-drinks', 'Drinks', '#000000', 0, 1), ('c-food', 'Food', '#000000', 1, 1),
    ('c-desserts', 'Desserts', '#000000', 2, 1);
INSERT INTO category_printer VALUES ('c-drinks', 'p-bar'), ('c-food', 'p-grill'),
    ('c-food', 'p-fry'), ('c-desserts', 'p-fry'), ('c-desserts', 'p-grill');
)sql";

// Runs a batch of statements in a committed write transaction of its own.
void run_on_writer(const Store& store, const std::string& sql) {
  auto tx = store.begin();
  ASSERT_TRUE(tx) << tx.error().text();
  ASSERT_TRUE(tx->connection().execute_batch(sql));
  ASSERT_TRUE(tx->commit());
}

class StationUpgradeTest : public ::testing::Test {
 protected:
  StoreResult<Store> open() {
    OpenOptions options;
    options.migrations = migrations_;
    return Store::open(dir_ / "kelpo.db", options);
  }

  // Opens once (no location yet: nothing to upgrade), seeds a location and `seed`, and
  // opens again.
  Store open_seeded(std::string_view seed) {
    {
      auto first = open();
      EXPECT_TRUE(first) << first.error().text();
      auto tx = first->begin();
      EXPECT_TRUE(tx) << tx.error().text();
      EXPECT_TRUE(tx->connection().execute_batch(kLocation));
      EXPECT_TRUE(tx->connection().execute_batch(seed));
      EXPECT_TRUE(tx->commit());
    }
    auto store = open();
    EXPECT_TRUE(store) << store.error().text();
    return std::move(*store);
  }

  static std::vector<std::string> texts(const Store& store, std::string_view sql) {
    return store.query(sql)
        .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
        .value();
  }
  static std::vector<std::string> stations(const Store& store) {
    return texts(store,
                 "SELECT name || ':' || sort || ':' || is_fallback || ':' || when_closed "
                 "FROM station ORDER BY sort");
  }
  static std::vector<std::string> station_printers(const Store& store) {
    return texts(store,
                 "SELECT s.name || '>' || p.name FROM station_printer sp "
                 "JOIN station s ON s.id = sp.station_id JOIN printer p ON p.id = sp.printer_id "
                 "ORDER BY s.name, p.name");
  }
  static std::vector<std::string> categories(const Store& store) {
    return texts(store,
                 "SELECT c.name || '>' || COALESCE(s.name, '-') FROM category c "
                 "LEFT JOIN station s ON s.id = c.station_id ORDER BY c.name");
  }
  static std::int64_t routes(const Store& store) {
    return store.query("SELECT COUNT(*) FROM category_printer")
        .fetch_scalar<std::int64_t>()
        .value();
  }

  TempDir dir_;
  std::vector<Migration> migrations_ = fixture_migrations();
};

using Texts = std::vector<std::string>;

TEST_F(StationUpgradeTest, NothingBeforeSetup) {
  auto store = open();
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_TRUE(stations(*store).empty());
}

TEST_F(StationUpgradeTest, CategoriesWithTheSamePrintersShareOneWorkArea) {
  Store store = open_seeded(kBarFryerGrill);
  EXPECT_EQ(stations(store),
            (Texts{"General:0:1:reroute", "Bar:1:0:reroute", "Fryer + Grill:2:0:reroute"}));
  EXPECT_EQ(station_printers(store),
            (Texts{"Bar>Bar", "Fryer + Grill>Fryer", "Fryer + Grill>Grill"}));
  EXPECT_EQ(categories(store),
            (Texts{"Desserts>Fryer + Grill", "Drinks>Bar", "Food>Fryer + Grill"}));
  EXPECT_EQ(routes(store), 0);

  // Later opens find a work area and change nothing.
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(stations(*again).size(), 3u);
}

TEST_F(StationUpgradeTest, SetUpWithoutRoutesGetsOnlyTheFallback) {
  Store store = open_seeded("");
  EXPECT_EQ(stations(store), (Texts{"General:0:1:reroute"}));
  EXPECT_EQ(routes(store), 0);
}

TEST_F(StationUpgradeTest, RoutesOfArchivedRecordsMakeNoWorkAreaAndAreDeleted) {
  Store store = open_seeded(R"sql(
INSERT INTO printer (id, name, kind, address, archived_at, created_at, updated_at) VALUES
    ('p-bar', 'Bar', 'network', '10.0.0.1:9100', NULL, 1, 1),
    ('p-old', 'Old', 'network', '10.0.0.9:9100', 5, 1, 1);
INSERT INTO category (id, name, color, sort, archived_at, created_at) VALUES
    ('c-drinks', 'Drinks', '#000000', 0, NULL, 1), ('c-gone', 'Gone', '#000000', 1, 7, 1);
INSERT INTO category_printer VALUES ('c-drinks', 'p-old'), ('c-gone', 'p-bar');
)sql");
  EXPECT_EQ(stations(store), (Texts{"General:0:1:reroute"}));
  EXPECT_EQ(categories(store), (Texts{"Drinks>-", "Gone>-"}));
  EXPECT_EQ(routes(store), 0);
}

TEST_F(StationUpgradeTest, AnArchivedWorkAreaCountsAsDone) {
  std::string seed(kBarFryerGrill);
  seed +=
      "INSERT INTO station (id, name, archived_at, created_at, updated_at) VALUES ('s', 'Old', 1, "
      "1, 1);";
  Store store = open_seeded(seed);
  EXPECT_EQ(stations(store), (Texts{"Old:0:0:reroute"}));
  EXPECT_EQ(routes(store), 5);
}

// The upgrade runs in one transaction: when it fails part way (here the category update),
// the work areas it had made are rolled back and the old routes stay, so the next open
// converts them all instead of finding "General" and skipping them for good.
TEST_F(StationUpgradeTest, FailurePartWayLeavesNothingAndTheNextOpenRetries) {
  std::string seed(kLocation);
  seed += kBarFryerGrill;
  seed +=
      "CREATE TRIGGER refuse BEFORE UPDATE ON category BEGIN SELECT RAISE(ABORT, 'refused'); END;";
  {
    auto first = open();
    ASSERT_TRUE(first);
    run_on_writer(*first, seed);
  }
  auto failed = open();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "error returned from database: (code: 1811) refused");

  OpenOptions no_upgrades;
  no_upgrades.migrations = migrations_;
  no_upgrades.steps = {};
  {
    auto look = Store::open(dir_ / "kelpo.db", no_upgrades);
    ASSERT_TRUE(look);
    EXPECT_TRUE(stations(*look).empty());
    EXPECT_EQ(routes(*look), 5);
    run_on_writer(*look, "DROP TRIGGER refuse;");
  }
  auto store = open();
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_EQ(stations(*store).size(), 3u);
  EXPECT_EQ(routes(*store), 0);
}

// The same conversion on the program's own schema, once its migrations reach work areas.
TEST(StationUpgradeOnTheSchema, ConvertsRoutesAtOpen) {
  if (embedded_migrations().back().version < stations::kUpgradeNeedsVersion) {
    KELPO_SKIP_TEST("the embedded schema has no work areas yet");
  }
  TempDir dir;
  {
    auto store = Store::open(dir / "kelpo.db");
    ASSERT_TRUE(store) << store.error().text();
    run_on_writer(*store, std::string(kLocation).append(kBarFryerGrill));
  }
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  auto names =
      store->query("SELECT group_concat(name, '|') FROM (SELECT name FROM station ORDER BY sort)")
          .fetch_scalar<std::string>();
  EXPECT_EQ(names.value(), "General|Bar|Fryer + Grill");
  EXPECT_EQ(
      store->query("SELECT COUNT(*) FROM category_printer").fetch_scalar<std::int64_t>().value(),
      0);
  EXPECT_EQ(store->query("SELECT COUNT(*) FROM category WHERE station_id IS NULL")
                .fetch_scalar<std::int64_t>()
                .value(),
            0);
}

}  // namespace
}  // namespace kelpo::store
