// The data steps of the embedded schema migrations. Each fixture stops a new database just
// before one migration, writes rows of the older model, runs the rest of the embedded set
// and reads back what the conversion made of them.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/db/connection.hpp"
#include "store/migrations.hpp"

namespace kelpo::store {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The newest version: the last of the embedded set, which the descriptions test pins one by one.
std::int64_t latest_version() { return embedded_migrations().back().version; }

// Every result row as its columns joined by "|", NULL written as "NULL". Runs any statement,
// so a check may also be an INSERT ... RETURNING that the new schema must accept.
std::vector<std::string> rows(db::Connection& connection, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &stmt,
                         nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(connection.handle()) << "\n in: " << sql;
    return {};
  }
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string line;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) line += '|';
      const auto* text = sqlite3_column_text(stmt, i);
      line += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
    }
    out.push_back(std::move(line));
  }
  if (rc != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(connection.handle()) << "\n in: " << sql;
  sqlite3_finalize(stmt);
  return out;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A new database file in its own temporary folder, with foreign keys on as on every
// connection of the store.
class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("kelpo-migration-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    db::ConnectOptions options;
    options.path = dir_ / "kelpo.db";
    options.create_if_missing = true;
    options.foreign_keys = true;
    auto opened = db::Connection::open(options);
    ASSERT_TRUE(opened) << opened.error().text();
    connection_ = std::move(*opened);
  }

  void TearDown() override {
    connection_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Applies the embedded migrations 1 to `version`.
  void migrate_to(std::int64_t version) {
    auto list = embedded_migrations();
    ASSERT_GE(list.size(), static_cast<std::size_t>(version));
    auto done = migrations::run(*connection_, list.first(static_cast<std::size_t>(version)));
    ASSERT_TRUE(done) << done.error().text();
  }

  StoreResult<void> migrate_all() { return migrations::run(*connection_, embedded_migrations()); }

  void exec(std::string_view sql) {
    auto done = connection_->execute_batch(sql);
    ASSERT_TRUE(done) << done.error().text();
  }

  std::vector<std::string> query(std::string_view sql) { return rows(*connection_, sql); }

  std::int64_t version() {
    auto v = migrations::schema_version(*connection_);
    EXPECT_TRUE(v) << v.error().text();
    return v ? *v : -1;
  }

  std::filesystem::path dir_;
  std::unique_ptr<db::Connection> connection_;
};

TEST_F(MigrationTest, EmbeddedSetCarriesEveryDescriptionInOrder) {
  const std::vector<std::string> expected{"init",
                                          "idempotency",
                                          "setup",
                                          "staff session",
                                          "audit override",
                                          "menu",
                                          "modifiers",
                                          "inventory",
                                          "recipes",
                                          "orders",
                                          "payments",
                                          "discounts voids refunds",
                                          "printers",
                                          "shifts",
                                          "ingredient categories",
                                          "stations",
                                          "devices",
                                          "kitchen",
                                          "order kitchen status",
                                          "bluetooth printers",
                                          "table devices",
                                          "service requests",
                                          "product photos",
                                          "merged orders",
                                          "staff station",
                                          "service request covers",
                                          "staff pin length",
                                          "recipes",
                                          "product owns recipe",
                                          "photo thumbs",
                                          "joined tables",
                                          "plugins",
                                          "kelpo online orders",
                                          "scheduled orders",
                                          "orders idempotency caller",
                                          "history indexes",
                                          "covering sales indexes",
                                          "idempotency plain hashes",
                                          "idempotency hub start",
                                          "shift sales index",
                                          "idempotency deflated",
                                          "event payload deflated",
                                          "covering void refund indexes",
                                          "payment item payment",
                                          "outbox",
                                          "narrower order indexes",
                                          "unread event index",
                                          "closed order indexes",
                                          "event without id index",
                                          "legacy keys only where set"};
  std::vector<std::string> descriptions;
  std::int64_t next = 1;
  for (const Migration& m : embedded_migrations()) {
    EXPECT_EQ(m.version, next++);
    EXPECT_EQ(m.checksum, sha384(m.sql)) << "migration " << m.version;
    EXPECT_EQ(m.sql.find('\r'), std::string::npos) << "migration " << m.version;
    descriptions.push_back(m.description);
  }
  EXPECT_THAT(descriptions, ElementsAreArray(expected));
}

TEST_F(MigrationTest, NewFileReachesTheLatestVersionWithACleanDatabase) {
  auto done = migrate_all();
  ASSERT_TRUE(done) << done.error().text();

  EXPECT_EQ(version(), latest_version());
  EXPECT_THAT(
      query("SELECT COUNT(*), MIN(version), MAX(version) FROM _migrations WHERE success"),
      ElementsAre(std::to_string(latest_version()) + "|1|" + std::to_string(latest_version())));
  EXPECT_THAT(query("SELECT description FROM _migrations WHERE version IN (9, 28)"),
              ElementsAre("recipes", "recipes"));
  EXPECT_THAT(query("PRAGMA foreign_key_check"), IsEmpty());
  EXPECT_THAT(query("PRAGMA integrity_check"), ElementsAre("ok"));
  // The rebuilds and conversions leave no helper table behind, and the first menu model
  // is gone.
  EXPECT_THAT(query("SELECT name FROM sqlite_temp_schema"), IsEmpty());
  EXPECT_THAT(query("SELECT name FROM sqlite_schema WHERE name IN ('recipe_line_old', "
                    "'modifier_recipe_line', 'product_modifier_group', 'modifier', "
                    "'modifier_group', 'product_prep', 'printer_backup', 'orders_backup', "
                    "'device_new')"),
              IsEmpty());
  EXPECT_THAT(query("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite_%' AND name <> '_migrations' AND sql NOT LIKE '%STRICT'"),
              ElementsAre("4"));  // plugin, plugin_cursor, plugin_kv and the pre-orders

  // A second run applies nothing.
  ASSERT_TRUE(migrate_all());
  EXPECT_THAT(query("SELECT COUNT(*) FROM _migrations"),
              ElementsAre(std::to_string(latest_version())));
}

// One data step: the database is migrated to `before`, the fixture is written, the rest of
// the set runs, then every check's statement must answer exactly its rows.
struct Check {
  const char* sql;
  std::vector<std::string> expected;
};

struct DataStep {
  const char* name;
  std::int64_t before;
  const char* fixture;
  std::vector<Check> checks;
};

void PrintTo(const DataStep& step, std::ostream* out) { *out << step.name; }

class MigrationDataStep : public MigrationTest, public ::testing::WithParamInterface<DataStep> {};

TEST_P(MigrationDataStep, ConvertsTheOlderRows) {
  const DataStep& step = GetParam();
  migrate_to(step.before);
  exec(step.fixture);
  auto done = migrate_all();
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_EQ(version(), latest_version());
  for (const Check& check : step.checks) {
    EXPECT_THAT(query(check.sql), ElementsAreArray(check.expected)) << check.sql;
  }
  EXPECT_THAT(query("PRAGMA foreign_key_check"), IsEmpty());
  EXPECT_THAT(query("SELECT name FROM sqlite_temp_schema"), IsEmpty());
}

const DataStep kIngredientCategories{
    "ingredient_categories",
    14,
    R"sql(
INSERT INTO ingredient (id, name, base_unit, created_at, updated_at, category) VALUES
  ('i1', 'Milk', 'ml', 1, 7, ' dairy'), ('i2', 'Cheese', 'g', 1, 7, 'Dairy'),
  ('i3', 'Cream', 'ml', 1, 7, 'DAIRY'), ('i4', 'Salt', 'g', 1, 7, '   '),
  ('i5', 'Flour', 'g', 1, 7, NULL), ('i6', 'Old', 'g', 1, 7, 'golf'),
  ('a', 'a', 'g', 1, 7, 'alpha'), ('b', 'b', 'g', 1, 7, 'Bravo'), ('c', 'c', 'g', 1, 7, 'charlie'),
  ('d', 'd', 'g', 1, 7, 'delta '), ('e', 'e', 'g', 1, 7, 'echo'), ('f', 'f', 'g', 1, 7, 'Foxtrot');
UPDATE ingredient SET archived_at = 5 WHERE id = 'i6';
)sql",
    {
        // Numbered by name ignoring case; the colour wraps after seven.
        {"SELECT name, color, sort, archived_at FROM ingredient_category ORDER BY sort",
         {"alpha|#e8452c|0|NULL", "Bravo|#f59e0b|1|NULL", "charlie|#84cc16|2|NULL",
          "DAIRY|#10b981|3|NULL", "delta|#06b6d4|4|NULL", "echo|#6366f1|5|NULL",
          "Foxtrot|#d946ef|6|NULL", "golf|#e8452c|7|NULL"}},
        {"SELECT i.id, c.name, i.updated_at FROM ingredient i"
         " LEFT JOIN ingredient_category c ON c.id = i.category_id WHERE i.id LIKE 'i%'"
         " ORDER BY i.id",
         {"i1|DAIRY|7", "i2|DAIRY|7", "i3|DAIRY|7", "i4|NULL|7", "i5|NULL|7", "i6|golf|7"}},
        {"SELECT COUNT(*), COUNT(DISTINCT id), COUNT(DISTINCT created_at) FROM ingredient_category"
         " WHERE length(id) = 32 AND id NOT GLOB '*[^0-9a-f]*'",
         {"8|8|1"}},
        {"SELECT name FROM pragma_table_info('ingredient') WHERE name LIKE 'category%'",
         {"category_id"}},
    }};

const DataStep kKitchen{
    "kitchen",
    17,
    R"sql(
INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#ffffff', 1);
INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)
  VALUES ('p1', 'c1', 'Soup', 500, 1, 1);
INSERT INTO station (id, name, created_at, updated_at) VALUES ('st1', 'Kitchen', 1, 1);
INSERT INTO orders (id, number, type, status, created_at, updated_at)
  VALUES ('o1', '1', 'takeout', 'open', 1, 1), ('o2', '2', 'takeout', 'paid', 1, 1);
INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                        subtotal_cents, tax_cents, sent_at, kitchen_status, voided_at) VALUES
  ('it1', 'o1', 'p1', 'Soup', 1, 500, 500, 0, 100, 'new', NULL),
  ('it2', 'o1', 'p1', 'Soup', 1, 500, 500, 0, NULL, NULL, NULL),
  ('it3', 'o2', 'p1', 'Soup', 2, 500, 1000, 0, 200, NULL, NULL),
  ('it4', 'o2', 'p1', 'Soup', 1, 500, 500, 0, 300, 'new', 400);
)sql",
    {
        // Sent lines were handled on paper: ready at their send time.
        {"SELECT id, kitchen_status, kitchen_status_at FROM order_item ORDER BY id",
         {"it1|ready|100", "it2|NULL|NULL", "it3|ready|200", "it4|ready|300"}},
        {"SELECT warn_minutes, late_minutes FROM station", {"8|15"}},
        {"SELECT order_id, kitchen_status FROM order_kitchen_status ORDER BY order_id",
         {"o1|ready", "o2|ready"}},
    }};

const DataStep kBluetoothPrinters{
    "bluetooth_printers",
    19,
    R"sql(
INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#ffffff', 1);
INSERT INTO printer (id, name, kind, address, paper_mm, is_receipt, opens_drawer, archived_at,
                     created_at, updated_at) VALUES
  ('pr1', 'Grill', 'network', '10.0.0.5:9100', 58, 1, 1, NULL, 1, 2),
  ('pr2', 'Bar', 'device', '/dev/usb/lp0', 80, 0, 0, 9, 3, 4);
INSERT INTO category_printer VALUES ('c1', 'pr1');
INSERT INTO station (id, name, created_at, updated_at) VALUES ('st1', 'Bar', 1, 1);
INSERT INTO station_printer VALUES ('st1', 'pr2');
)sql",
    {
        {"SELECT * FROM printer ORDER BY id",
         {"pr1|Grill|network|10.0.0.5:9100|58|1|1|NULL|1|2",
          "pr2|Bar|device|/dev/usb/lp0|80|0|0|9|3|4"}},
        {"SELECT * FROM category_printer", {"c1|pr1"}},
        {"SELECT * FROM station_printer", {"st1|pr2"}},
        {"INSERT INTO printer (id, name, kind, address, created_at, updated_at)"
         " VALUES ('pr3', 'Mobile', 'bluetooth', 'AA:BB:CC:DD:EE:FF', 5, 5) RETURNING kind, "
         "paper_mm",
         {"bluetooth|80"}},
    }};

const DataStep kTableDevices{
    "table_devices",
    20,
    R"sql(
INSERT INTO staff (id, name, pin_hash, role, created_at, updated_at)
  VALUES ('s1', 'Ana', 'hash', 'owner', 1, 1);
INSERT INTO device (id, name, kind, token_hash, paired_by, last_seen_at, last_ip, revoked_at,
                    created_at, updated_at) VALUES
  ('d1', 'Register', 'register', 'h1', 's1', 50, '10.0.0.9', NULL, 1, 2),
  ('d2', 'Screen', 'kds', 'h2', NULL, NULL, NULL, 60, 3, 4);
INSERT INTO area (id, name) VALUES ('a1', 'Main');
INSERT INTO dining_table (id, area_id, name) VALUES ('t1', 'a1', 'T1');
)sql",
    {
        {"SELECT * FROM device ORDER BY id",
         {"d1|Register|register|h1|s1|50|10.0.0.9|NULL|1|2|NULL|confirm",
          "d2|Screen|kds|h2|NULL|NULL|NULL|60|3|4|NULL|confirm"}},
        {"INSERT INTO device (id, name, kind, token_hash, created_at, updated_at, table_id)"
         " VALUES ('d3', 'Tablet', 'table', 'h3', 5, 5, 't1') RETURNING kind, table_id",
         {"table|t1"}},
    }};

const DataStep kMergedOrders{
    "merged_orders",
    23,
    R"sql(
INSERT INTO staff (id, name, pin_hash, role, created_at, updated_at)
  VALUES ('s1', 'Ana', 'hash', 'owner', 1, 1);
INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#ffffff', 1);
INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)
  VALUES ('p1', 'c1', 'Soup', 500, 1, 1);
INSERT INTO area (id, name) VALUES ('a1', 'Main');
INSERT INTO dining_table (id, area_id, name) VALUES ('t1', 'a1', 'T1'), ('t2', 'a1', 'T2');
INSERT INTO shift (id, number, opening_float_cents, opened_at) VALUES ('sh1', 1, 0, 1);
INSERT INTO orders (id, number, type, status, table_id, covers, notes, staff_id, total_cents,
                    idempotency_key, created_at, updated_at, closed_at, paid_cents, tip_cents,
                    discount_kind, discount_value, discount_reason, discount_cents,
                    refunded_cents, bill_printed_at, shift_id) VALUES
  ('o1', '1', 'dine_in', 'open', 't1', 2, 'window', 's1', 500, 'k1', 10, 11, NULL, 0, 0,
   'percent', 1000, 'regular', 50, 0, 12, NULL),
  ('o2', '2', 'takeout', 'paid', NULL, NULL, NULL, NULL, 1000, NULL, 20, 21, 22, 900, 100,
   NULL, NULL, NULL, 0, 100, NULL, 'sh1');
INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                        subtotal_cents, tax_cents) VALUES
  ('it1', 'o1', 'p1', 'Soup', 1, 500, 500, 0), ('it2', 'o2', 'p1', 'Soup', 2, 500, 1000, 0);
INSERT INTO payment (id, order_id, method, amount_cents, tendered_cents, created_at, shift_id)
  VALUES ('pay1', 'o2', 'cash', 1000, 1000, 21, 'sh1');
INSERT INTO payment_item VALUES ('pay1', 'it2');
INSERT INTO refund (id, payment_id, order_id, amount_cents, reason, created_at)
  VALUES ('r1', 'pay1', 'o2', 100, 'cold', 22);
INSERT INTO service_request (id, table_id, kind, order_id, status, created_at)
  VALUES ('sr1', 't1', 'order', 'o1', 'accepted', 5);
)sql",
    {
        {"SELECT id, number, status, table_id, covers, notes, staff_id, total_cents,"
         " idempotency_key, created_at, updated_at, closed_at, paid_cents, tip_cents,"
         " discount_kind, discount_value, discount_reason, discount_cents, refunded_cents,"
         " bill_printed_at, shift_id, merged_into FROM orders ORDER BY id",
         {"o1|1|open|t1|2|window|s1|500|k1|10|11|NULL|0|0|percent|1000|regular|50|0|12|NULL|NULL",
          "o2|2|paid|NULL|NULL|NULL|NULL|1000|NULL|20|21|22|900|100|NULL|NULL|NULL|0|100|NULL|sh1|"
          "NULL"}},
        {"SELECT (SELECT COUNT(*) FROM order_item), (SELECT COUNT(*) FROM payment),"
         " (SELECT COUNT(*) FROM refund), (SELECT COUNT(*) FROM service_request)",
         {"2|1|1|1"}},
        {"SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'orders'"
         " AND name NOT LIKE 'sqlite_%' ORDER BY name",
         {"orders_created", "orders_idempotency_key", "orders_open_table", "orders_shift_sold",
          "orders_sold", "orders_status_created"}},
        {"INSERT INTO orders (id, number, type, status, created_at, updated_at, merged_into)"
         " VALUES ('o3', '3', 'dine_in', 'merged', 30, 30, 'o1') RETURNING status, merged_into",
         {"merged|o1"}},
    }};

// The first menu model: Burger has stock lines (one hidden), prep notes and the live group
// "Add-ons", which Fries links to as well; Tea has prep notes only; Water links only to an
// archived group; Old is archived with a stock line.
const DataStep kRecipes{
    "recipes",
    27,
    R"sql(
INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#ffffff', 1);
INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at, archived_at)
  VALUES ('p1', 'c1', 'Burger', 900, 11, 12, NULL), ('p2', 'c1', 'Tea', 300, 21, 22, NULL),
         ('p3', 'c1', 'Water', 100, 31, 32, NULL), ('p4', 'c1', 'Fries', 400, 41, 42, NULL),
         ('p5', 'c1', 'Old', 400, 51, 52, 999);
INSERT INTO ingredient (id, name, base_unit, created_at, updated_at) VALUES
  ('bun', 'Bun', 'pc', 1, 1), ('pat', 'Patty', 'pc', 1, 1), ('chs', 'Cheese', 'g', 1, 1),
  ('bac', 'Bacon', 'g', 1, 1), ('onn', 'Onion', 'g', 1, 1);
INSERT INTO recipe_line (id, product_id, ingredient_id, qty_milli, removable, extra_allowed,
                         extra_qty_milli, extra_price_cents, customer_visible, sort) VALUES
  ('l1', 'p1', 'bun', 1000, 0, 0, 0, 0, 1, 0),
  ('l2', 'p1', 'onn', 20000, 1, 1, 10000, 50, 1, 1),
  ('l3', 'p1', 'pat', 1000, 1, 1, 1000, 300, 0, 2),
  ('l5', 'p5', 'bun', 1000, 0, 0, 0, 0, 1, 0);
INSERT INTO product_prep VALUES ('p2', 'Steep 3 min'), ('p1', 'Grill well');
INSERT INTO modifier_group (id, name, min_select, max_select, sort, archived_at, created_at)
  VALUES ('g1', 'Add-ons', 0, 2, 0, NULL, 1), ('g2', 'Dead', 0, 1, 0, 5, 1);
INSERT INTO modifier (id, group_id, name, price_delta_cents, sort, archived_at, created_at)
  VALUES ('m1', 'g1', 'Cheese', 100, 0, NULL, 1), ('m2', 'g1', 'Bacon', 150, 1, NULL, 1),
         ('m3', 'g1', 'Ketchup', -20, 2, NULL, 1), ('m4', 'g1', 'Gone', 0, 3, 7, 1),
         ('m5', 'g2', 'X', 0, 0, NULL, 1);
INSERT INTO modifier_recipe_line VALUES
  ('mr1', 'm1', 'chs', 20000), ('mr2', 'm2', 'bac', 15000), ('mr3', 'm2', 'onn', 5000);
INSERT INTO product_modifier_group VALUES ('p1', 'g1', 3), ('p4', 'g1', 5), ('p3', 'g2', 0);
INSERT INTO orders (id, number, type, status, created_at, updated_at)
  VALUES ('o1', '1', 'takeout', 'open', 1, 1);
INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                        subtotal_cents, tax_cents, stock_deducted_at) VALUES
  ('it1', 'o1', 'p1', 'Burger', 1, 1000, 1000, 0, NULL),
  ('it2', 'o1', 'p1', 'Burger', 1, 1000, 1000, 0, 77),
  ('it3', 'o1', 'p3', 'Water', 1, 100, 100, 0, NULL);
INSERT INTO order_item_ingredient VALUES
  ('it1', 'onn', 'Onion', 'remove', 0), ('it1', 'pat', 'Patty', 'extra', 300),
  ('it1', 'chs', 'Cheese', 'extra', 0), ('it1', 'onn', 'Onion', 'extra', 50),
  ('it2', 'onn', 'Onion', 'remove', 0);
INSERT INTO order_item_modifier VALUES
  ('it1', 'm1', 'Cheese', 100, 0), ('it1', 'm4', 'Gone', 0, 1), ('it2', 'm2', 'Bacon', 150, 0),
  ('it3', 'm5', 'X', 0, 0);
)sql",
    {
        // Recipes for products with lines, notes or a live group link; none for Water. The
        // later migration gives Water its own and archives the one only Old uses.
        {"SELECT id, name, prep_notes, created_at, updated_at FROM recipe WHERE id LIKE 'rcp-%'"
         " ORDER BY id",
         {"rcp-p1|Burger|Grill well|11|12", "rcp-p2|Tea|Steep 3 min|21|22",
          "rcp-p4|Fries|NULL|41|42", "rcp-p5|Old|NULL|51|52"}},
        {"SELECT id, recipe_id, name, sort FROM recipe_size WHERE id LIKE 'sz-rcp-%' ORDER BY id",
         {"sz-rcp-p1|rcp-p1||0", "sz-rcp-p2|rcp-p2||0", "sz-rcp-p4|rcp-p4||0",
          "sz-rcp-p5|rcp-p5||0"}},
        {"SELECT id, recipe_id FROM product ORDER BY id",
         {"p1|rcp-p1", "p2|rcp-p2", "p3|own-p3", "p4|rcp-p4", "p5|rcp-p5"}},
        // Base lines keep their flags unless hidden; options carry the first stock line's
        // ingredient or none; archived modifiers and groups are not carried over.
        {"SELECT id, group_id, ingredient_id, label, price_delta_cents, removable,"
         " extra_allowed, extra_qty_milli, extra_price_cents FROM recipe_line"
         " WHERE recipe_id = 'rcp-p1' ORDER BY sort, rowid",
         {"l1|NULL|bun|NULL|0|0|0|0|0", "m1|g1|chs|Cheese|100|0|0|0|0",
          "l2|NULL|onn|NULL|0|1|1|10000|50", "m2|g1|bac|Bacon|150|0|0|0|0",
          "l3|NULL|pat|NULL|0|0|0|0|0", "m3|g1|NULL|Ketchup|-20|0|0|0|0"}},
        {"SELECT line_id, size_id, qty_milli FROM recipe_line_qty ORDER BY line_id",
         {"l1|sz-rcp-p1|1000", "l2|sz-rcp-p1|20000", "l3|sz-rcp-p1|1000", "l5|sz-rcp-p5|1000",
          "m1|sz-rcp-p1|20000", "m2|sz-rcp-p1|15000"}},
        // The group goes to the product of its first link only.
        {"SELECT id, recipe_id, name, min_select, max_select, free_count, sort FROM recipe_group",
         {"g1|rcp-p1|Add-ons|0|2|0|3"}},
        // Only the undeducted item gets stock choices; its first change of the onion wins.
        {"SELECT order_item_id, line_id, state FROM order_item_line ORDER BY order_item_id, "
         "line_id",
         {"it1|l2|removed", "it1|l3|extra", "it1|m1|picked"}},
        {"SELECT id, recipe_size_id FROM order_item ORDER BY id",
         {"it1|sz-rcp-p1", "it2|sz-rcp-p1", "it3|NULL"}},
        {"SELECT id, archived_at IS NOT NULL FROM recipe WHERE id IN ('rcp-p5', 'own-p3') ORDER BY "
         "id",
         {"own-p3|0", "rcp-p5|1"}},
    }};

// After the recipes conversion: Burger's recipe is shared by the live Cheeseburger and
// Double and the archived Legacy; Water and the archived Gone have no recipe yet.
const DataStep kProductOwnsRecipe{
    "product_owns_recipe",
    28,
    R"sql(
INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#ffffff', 1);
INSERT INTO ingredient (id, name, base_unit, created_at, updated_at) VALUES
  ('bun', 'Bun', 'pc', 1, 1), ('chs', 'Cheese', 'g', 1, 1);
INSERT INTO recipe (id, name, prep_notes, created_at, updated_at)
  VALUES ('r1', 'Burger', 'Grill well', 11, 12), ('r2', 'Unused', NULL, 13, 14);
INSERT INTO recipe_size (id, recipe_id, name, sort, archived_at)
  VALUES ('z1', 'r1', 'Small', 0, NULL), ('z2', 'r1', 'Big', 1, NULL), ('z3', 'r1', 'Old', 2, 9),
         ('z4', 'r2', '', 0, NULL);
INSERT INTO recipe_group (id, recipe_id, name, min_select, max_select, free_count, sort)
  VALUES ('g1', 'r1', 'Add-ons', 0, NULL, 1, 0);
INSERT INTO recipe_line (id, recipe_id, group_id, ingredient_id, label, is_default,
                         price_delta_cents, removable, sort, archived_at) VALUES
  ('l1', 'r1', NULL, 'bun', NULL, 0, 0, 1, 0, NULL),
  ('l2', 'r1', 'g1', 'chs', 'Cheese', 1, 100, 0, 1, NULL),
  ('l3', 'r1', 'g1', NULL, 'Sauce', 0, 0, 0, 2, 8);
INSERT INTO recipe_line_qty VALUES ('l1', 'z1', 1000), ('l1', 'z2', 2000), ('l2', 'z2', 30000);
INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at, archived_at,
                     recipe_id) VALUES
  ('p1', 'c1', 'Burger', 900, 1, 2, NULL, 'r1'),
  ('p2', 'c1', 'Cheeseburger', 1100, 3, 4, NULL, 'r1'),
  ('p3', 'c1', 'Legacy', 1, 5, 6, 50, 'r1'),
  ('p4', 'c1', 'Water', 100, 7, 8, NULL, NULL),
  ('p5', 'c1', 'Gone', 1, 9, 10, 60, NULL),
  ('p6', 'c1', 'Double', 1300, 11, 12, NULL, 'r1');
INSERT INTO product_size_price VALUES ('p1', 'z2', 1200), ('p2', 'z1', 1000), ('p2', 'z2', 1500);
)sql",
    {
        {"SELECT id, name, prep_notes, archived_at IS NOT NULL, created_at, updated_at FROM recipe"
         " WHERE id <> 'r2' ORDER BY id",
         {"own-p4|Water|NULL|0|7|8", "own-p5|Gone|NULL|1|9|10", "r1|Burger|Grill well|0|11|12",
          "r1.p2|Cheeseburger|Grill well|0|11|12", "r1.p6|Double|Grill well|0|11|12"}},
        {"SELECT archived_at FROM recipe WHERE id = 'own-p5'", {"60"}},
        {"SELECT id, recipe_id FROM product ORDER BY id",
         {"p1|r1", "p2|r1.p2", "p3|r1", "p4|own-p4", "p5|own-p5", "p6|r1.p6"}},
        {"SELECT id, recipe_id, name, sort, archived_at FROM recipe_size"
         " WHERE recipe_id IN ('r1.p2', 'own-p4') ORDER BY id",
         {"sz-own-p4|own-p4||0|NULL", "z1.p2|r1.p2|Small|0|NULL", "z2.p2|r1.p2|Big|1|NULL",
          "z3.p2|r1.p2|Old|2|9"}},
        {"SELECT id, recipe_id, name, min_select, max_select, free_count FROM recipe_group"
         " ORDER BY id",
         {"g1|r1|Add-ons|0|NULL|1", "g1.p2|r1.p2|Add-ons|0|NULL|1",
          "g1.p6|r1.p6|Add-ons|0|NULL|1"}},
        {"SELECT id, group_id, ingredient_id, label, is_default, price_delta_cents, removable,"
         " sort, archived_at FROM recipe_line WHERE recipe_id = 'r1.p2' ORDER BY id",
         {"l1.p2|NULL|bun|NULL|0|0|1|0|NULL", "l2.p2|g1.p2|chs|Cheese|1|100|0|1|NULL",
          "l3.p2|g1.p2|NULL|Sauce|0|0|0|2|8"}},
        {"SELECT line_id, size_id, qty_milli FROM recipe_line_qty WHERE line_id LIKE '%.p2'"
         " ORDER BY line_id, size_id",
         {"l1.p2|z1.p2|1000", "l1.p2|z2.p2|2000", "l2.p2|z2.p2|30000"}},
        {"SELECT COUNT(*) FROM recipe_line_qty", {"9"}},
        {"SELECT product_id, size_id, price_cents FROM product_size_price ORDER BY product_id, "
         "size_id",
         {"p1|z2|1200", "p2|z1.p2|1000", "p2|z2.p2|1500"}},
        // The recipe no live product uses is archived in whole seconds.
        {"SELECT archived_at > 0, archived_at % 1000 FROM recipe WHERE id = 'r2'", {"1|0"}},
        {"SELECT sql FROM sqlite_schema WHERE name = 'product_one_recipe'",
         {"CREATE UNIQUE INDEX product_one_recipe ON product (recipe_id) WHERE archived_at IS "
          "NULL"}},
        // An archived product may share a live product's recipe; a live one may not.
        {"UPDATE product SET recipe_id = 'r1' WHERE id = 'p5' RETURNING id", {"p5"}},
    }};

// Events as a restore leaves them: two rows, one of them deflated, and the counter the next
// event takes its number from raised past the last of them.
const DataStep kEventRebuild{
    "event_rebuild",
    48,
    R"sql(
INSERT INTO event (seq, id, type, entity, entity_id, payload, payload_deflated, device_id,
                   staff_id, created_at) VALUES
  (3, 'e3', 'order.created', 'order', 'o1', 'null', x'789c', 'd1', 's1', 30),
  (7, 'e7', 'shift.opened', 'shift', 'sh1', '{"n":1}', NULL, NULL, NULL, 70);
UPDATE sqlite_sequence SET seq = 50 WHERE name = 'event';
)sql",
    {
        {"SELECT seq, id, type, entity, entity_id, payload, quote(payload_deflated), device_id,"
         " staff_id, created_at FROM event ORDER BY seq",
         {"3|e3|order.created|order|o1|null|X'789C'|d1|s1|30",
          "7|e7|shift.opened|shift|sh1|{\"n\":1}|NULL|NULL|NULL|70"}},
        {"SELECT name, seq FROM sqlite_sequence WHERE name LIKE 'event%'", {"event|50"}},
        // No index of events is kept up: they are found by their sequence.
        {"SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'event'", {"0"}},
        {"SELECT name FROM pragma_table_info('event') ORDER BY cid",
         {"seq", "id", "type", "entity", "entity_id", "payload", "device_id", "staff_id",
          "created_at", "payload_deflated"}},
        {"INSERT INTO event (id, type, entity, entity_id, payload, created_at)"
         " VALUES ('e-next', 'shift.closed', 'shift', 'sh1', '{}', 80) RETURNING seq",
         {"51"}},
    }};

// Orders, payments and refunds of an earlier version, some with their request's key on the row:
// every row keeps its rowid and values, references to and from them still hold, a key that is
// set is still found by its index and still unique, and rows without one take no entry of it.
const DataStep kLegacyKeys{
    "legacy_keys",
    49,
    R"sql(
INSERT INTO orders (rowid, id, number, type, status, idempotency_key, idempotency_caller,
                    created_at, updated_at, total_cents, paid_cents, refunded_cents)
  VALUES (5, 'o1', '001', 'takeout', 'paid', 'k-old', 'till', 10, 20, 900, 900, 100),
         (9, 'o2', '002', 'dine_in', 'open', NULL, NULL, 30, 30, 0, 0, 0);
UPDATE orders SET merged_into = 'o1' WHERE id = 'o2';
INSERT INTO payment (rowid, id, order_id, method, amount_cents, tendered_cents, idempotency_key,
                     created_at)
  VALUES (3, 'p1', 'o1', 'card', 900, 900, 'pk-old', 15), (4, 'p2', 'o2', 'cash', 0, 0, NULL, 31);
INSERT INTO refund (rowid, id, payment_id, order_id, amount_cents, reason, idempotency_key,
                    created_at)
  VALUES (7, 'r1', 'p1', 'o1', 100, 'cold', 'rk-old', 18);
)sql",
    {
        {"SELECT rowid, id, number, status, idempotency_key, idempotency_caller, merged_into,"
         " total_cents, refunded_cents FROM orders ORDER BY rowid",
         {"5|o1|001|paid|k-old|till|NULL|900|100", "9|o2|002|open|NULL|NULL|o1|0|0"}},
        {"SELECT rowid, id, order_id, idempotency_key FROM payment ORDER BY rowid",
         {"3|p1|o1|pk-old", "4|p2|o2|NULL"}},
        {"SELECT rowid, id, payment_id, order_id, idempotency_key FROM refund",
         {"7|r1|p1|o1|rk-old"}},
        {"SELECT name FROM pragma_table_info('orders') WHERE cid >= 29 ORDER BY cid",
         {"shift_id", "merged_into", "scheduled_for", "idempotency_caller"}},
        // The key that is set is looked up through its index, and only it is in there.
        {"EXPLAIN QUERY PLAN SELECT id FROM orders WHERE idempotency_key = 'x'",
         {"3|0|0|SEARCH orders USING INDEX orders_idempotency_key (idempotency_key=?)"}},
        {"SELECT COUNT(*) FROM orders INDEXED BY orders_idempotency_key"
         " WHERE idempotency_key IS NOT NULL",
         {"1"}},
        {"SELECT tbl_name, name FROM sqlite_schema WHERE type = 'index'"
         " AND tbl_name IN ('orders', 'payment', 'refund') AND name LIKE 'sqlite_autoindex%'"
         " ORDER BY tbl_name",
         {"orders|sqlite_autoindex_orders_1", "payment|sqlite_autoindex_payment_1",
          "refund|sqlite_autoindex_refund_1"}},
        // Still unique where set; any number of rows without one.
        {"INSERT OR IGNORE INTO orders (id, number, type, status, idempotency_key, created_at,"
         " updated_at) VALUES ('o3', '003', 'takeout', 'open', 'k-old', 40, 40) RETURNING id",
         {}},
        {"INSERT OR IGNORE INTO payment (id, order_id, method, amount_cents, tendered_cents,"
         " idempotency_key, created_at) VALUES ('p3', 'o1', 'cash', 1, 1, 'pk-old', 41)"
         " RETURNING id",
         {}},
        {"INSERT OR IGNORE INTO refund (id, payment_id, order_id, amount_cents, reason,"
         " idempotency_key, created_at) VALUES ('r2', 'p1', 'o1', 1, 'x', 'rk-old', 42)"
         " RETURNING id",
         {}},
        {"INSERT INTO orders (id, number, type, status, created_at, updated_at)"
         " VALUES ('o4', '004', 'takeout', 'open', 50, 50), ('o5', '005', 'takeout', 'open', 51,"
         " 51) RETURNING id",
         {"o4", "o5"}},
        // The indexes the rebuild made for its own look-ups are gone with it.
        {"SELECT name FROM sqlite_schema WHERE name LIKE 'keys_rebuild%'", {}},
        {"PRAGMA integrity_check", {"ok"}},
    }};

INSTANTIATE_TEST_SUITE_P(Migrations, MigrationDataStep,
                         ::testing::Values(kIngredientCategories, kKitchen, kBluetoothPrinters,
                                           kTableDevices, kMergedOrders, kRecipes,
                                           kProductOwnsRecipe, kEventRebuild, kLegacyKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrationTest, IngredientCategoriesTakeTheMigrationsMomentInMilliseconds) {
  migrate_to(14);
  exec(
      "INSERT INTO ingredient (id, name, base_unit, created_at, updated_at, category)"
      " VALUES ('i1', 'Milk', 'ml', 1, 1, 'Dairy')");
  const std::int64_t before = now_ms();
  ASSERT_TRUE(migrate_all());
  const std::int64_t after = now_ms();
  auto created = query("SELECT created_at FROM ingredient_category");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_GE(std::stoll(created[0]), before);
  EXPECT_LE(std::stoll(created[0]), after);
}

TEST_F(MigrationTest, SecondLiveProductOnOneRecipeIsRefused) {
  ASSERT_TRUE(migrate_all());
  exec(R"sql(
INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#ffffff', 1);
INSERT INTO recipe (id, name, created_at, updated_at) VALUES ('r1', 'Soup', 1, 1);
INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at, recipe_id)
  VALUES ('p1', 'c1', 'Soup', 500, 1, 1, 'r1');
)sql");
  auto second = connection_->execute_batch(
      "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at, recipe_id)"
      " VALUES ('p2', 'c1', 'Soup 2', 500, 1, 1, 'r1')");
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error().text(), HasSubstr("UNIQUE constraint failed"));
}

// Each rebuild drops a table that other tables may reference. With foreign keys on, the
// drop deletes the rows first, so an ON DELETE action of a referencing table would fire and
// change its rows; each rebuild refuses to run on such a database and leaves it untouched.
struct Rebuild {
  std::int64_t version;
  const char* table;
};

void PrintTo(const Rebuild& rebuild, std::ostream* out) {
  *out << rebuild.version << " " << rebuild.table;
}

class MigrationRebuildGuard : public MigrationTest,
                              public ::testing::WithParamInterface<Rebuild> {};

TEST_P(MigrationRebuildGuard, RefusesAReferenceWithAnOnDeleteAction) {
  const Rebuild& rebuild = GetParam();
  migrate_to(rebuild.version - 1);
  exec("CREATE TABLE watcher (ref TEXT REFERENCES " + std::string(rebuild.table) +
       " (id) ON DELETE CASCADE)");

  auto run = migrate_all();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind(), StoreError::Kind::Migrate);
  EXPECT_THAT(run.error().text(),
              HasSubstr("while executing migration " + std::to_string(rebuild.version) + ": "));
  EXPECT_THAT(run.error().text(),
              HasSubstr(std::string(rebuild.table) + "_references_have_delete_actions"));
  EXPECT_EQ(version(), rebuild.version - 1);
  EXPECT_THAT(query("SELECT name FROM sqlite_temp_schema"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Migrations, MigrationRebuildGuard,
                         ::testing::Values(Rebuild{20, "printer"}, Rebuild{21, "device"},
                                           Rebuild{24, "orders"}),
                         [](const auto& info) { return std::string(info.param.table); });

// The rebuild that takes the legacy keys' constraints off guards each of its three tables.
INSTANTIATE_TEST_SUITE_P(LegacyKeys, MigrationRebuildGuard,
                         ::testing::Values(Rebuild{50, "orders"}, Rebuild{50, "payment"},
                                           Rebuild{50, "refund"}),
                         [](const auto& info) { return std::string(info.param.table); });

}  // namespace
}  // namespace kelpo::store
