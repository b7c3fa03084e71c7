#include "store/kitchen/stations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store {
namespace {

using core::Station;
using core::WhenClosed;
using namespace core::stations;
using Texts = std::vector<std::string>;

constexpr std::int64_t kNow = 1'800'000'000'000;

class StationsStoreTest : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    staff_ = add_staff("Mia", {.role = "manager"});
  }

  db::OwnedWriteTransaction begin() {
    auto tx = store().begin();
    EXPECT_TRUE(tx) << tx.error().text();
    return std::move(*tx);
  }

  // A live station as a row, with every column spelled out.
  std::string station(const std::string& id, const std::string& name, std::int64_t sort,
                      bool fallback, bool open, const std::string& when_closed = "reroute",
                      bool archived = false) {
    exec(
        "INSERT INTO station (id, name, sort, is_fallback, is_open, when_closed, archived_at, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1)",
        id, name, sort, fallback, open, when_closed,
        archived ? std::optional<std::int64_t>(2) : std::nullopt);
    return id;
  }
  void printer(const std::string& id, const std::string& name, bool archived = false) {
    exec(
        "INSERT INTO printer (id, name, kind, address, archived_at, created_at, updated_at) "
        "VALUES (?, ?, 'network', '10.0.0.1:9100', ?, 1, 1)",
        id, name, archived ? std::optional<std::int64_t>(2) : std::nullopt);
  }
  void category(const std::string& id, std::optional<std::string> station_id) {
    exec(
        "INSERT INTO category (id, name, color, sort, station_id, created_at) "
        "VALUES (?, ?, '#000000', 0, ?, 1)",
        id, id, station_id);
  }
  void product(const std::string& id, const std::string& category_id,
               std::optional<std::string> station_id) {
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, station_id, created_at, "
        "updated_at) VALUES (?, ?, ?, 100, ?, 1, 1)",
        id, category_id, id, station_id);
  }

  Texts events() {
    return store()
        .query("SELECT type || ':' || entity_id FROM event ORDER BY seq")
        .fetch_all([](const db::Row& row) { return row.get_at<std::string>(0); })
        .value();
  }

  std::string staff_;
};

// Product over category over fallback; a closed station reroutes or hides; an id that names no
// live station, or no product, goes to the fallback; without a fallback nothing routes.
TEST_F(StationsStoreTest, RoutingMatrix) {
  station("general", "General", 5, true, false);  // the fallback's stored state says closed
  station("grill", "Grill", 0, false, true);
  station("bar", "Bar", 1, false, false, "reroute");
  station("pastry", "Pastry", 2, false, false, "hide");
  station("gone", "Gone", 3, false, true, "reroute", true);
  category("c-grill", "grill");
  category("c-bar", "bar");
  category("c-pastry", "pastry");
  category("c-none", std::nullopt);
  category("c-gone", "gone");
  product("steak", "c-grill", std::nullopt);
  product("beer-at-grill", "c-bar", "grill");
  product("wine", "c-bar", std::nullopt);
  product("cake", "c-pastry", std::nullopt);
  product("bread", "c-none", std::nullopt);
  product("orphan", "c-grill", "gone");
  product("old-cat", "c-gone", std::nullopt);
  product("cake-at-general", "c-pastry", "general");

  auto conn = store().acquire();
  ASSERT_TRUE(conn);
  const auto live = stations::list(conn->connection());
  ASSERT_TRUE(live) << live.error().text();

  struct Case {
    std::string product;
    StationRoute expected;
  };
  const std::vector<Case> cases{
      {"steak", Direct{"grill"}},
      {"beer-at-grill", Direct{"grill"}},  // the product's own station wins
      {"wine", Rerouted{"bar", "general"}},
      {"cake", Hidden{"pastry"}},
      {"bread", Direct{"general"}},
      {"orphan", Direct{"general"}},  // own station archived: the fallback, not the category's
      {"old-cat", Direct{"general"}},
      {"cake-at-general", Direct{"general"}},  // a closed fallback still takes its lines
      {"no-such-product", Direct{"general"}},
  };
  for (const auto& c : cases) {
    auto route = stations::route_for_product(conn->connection(), c.product, *live);
    ASSERT_TRUE(route) << route.error().text();
    EXPECT_EQ(*route, c.expected) << c.product;
  }

  // Live stations but none flagged fallback: nothing routes, not even to an open station.
  exec("UPDATE station SET is_fallback = 0");
  const auto no_fallback = stations::list(conn->connection());
  ASSERT_TRUE(no_fallback);
  EXPECT_EQ(stations::route_for_product(conn->connection(), "steak", *no_fallback).value(),
            StationRoute(NoStation{}));
  EXPECT_EQ(stations::route_for_product(conn->connection(), "steak", {}).value(),
            StationRoute(NoStation{}));
}

TEST_F(StationsStoreTest, ListOrderAndLivePrinters) {
  station("g", "General", 5, true, true);
  station("c", "cocina", 0, false, true);
  station("b", "Barra", 0, false, true);
  station("x", "Gone", 0, false, true, "reroute", true);
  printer("p-lower", "kitchen");
  printer("p-upper", "Kitchen");
  printer("p-old", "Attic", true);
  exec(
      "INSERT INTO station_printer VALUES ('c', 'p-lower'), ('c', 'p-upper'), ('c', 'p-old'), "
      "('b', 'p-old')");
  auto conn = store().acquire();
  const auto list = stations::list(conn->connection()).value();
  Texts shown;
  for (const auto& s : list) {
    std::string line = s.name + ":";
    for (const auto& p : s.printer_ids) line += p + ",";
    shown.push_back(line);
  }
  // Fallback first whatever its sort; equal sorts by name ignoring case; printers by name in
  // byte order (upper case first); archived printers left out.
  EXPECT_EQ(shown, (Texts{"General:", "Barra:", "cocina:p-upper,p-lower,"}));
  EXPECT_TRUE(stations::exists(conn->connection(), "c").value());
  EXPECT_FALSE(stations::exists(conn->connection(), "x").value());
  EXPECT_FALSE(stations::get(conn->connection(), "x").value().has_value());
}

TEST_F(StationsStoreTest, AddMakesTheFirstTheFallbackAndRefusesUnknownPrinters) {
  printer("p1", "Grill printer");
  printer("p-old", "Old", true);
  {
    auto tx = begin();
    auto first = stations::add(tx, staff_, {.name = "Kitchen"}, kNow);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_fallback);
    EXPECT_EQ(first->sort, 0);
    auto second = stations::add(
        tx, staff_, {.name = "Bar", .when_closed = WhenClosed::Hide, .printer_ids = {"p1", "p1"}},
        kNow);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->is_fallback);
    EXPECT_EQ(second->sort, 1);
    EXPECT_EQ(second->printer_ids, (Texts{"p1"}));
    EXPECT_EQ(second->warn_minutes, 8);
    EXPECT_EQ(second->late_minutes, 15);
    ASSERT_TRUE(tx.commit());
  }
  {
    auto tx = begin();
    auto refused = stations::add(tx, staff_, {.name = "Fryer", .printer_ids = {"p-old"}}, kNow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), stations::StationError::Kind::no_such_printer);
    EXPECT_EQ(refused.error().what(), "p-old");
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM station"), 2);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(StationsStoreTest, OpeningAndClosingWriteAuditAndEventOnlyOnChange) {
  station("g", "General", 0, true, true);
  station("bar", "Bar", 1, false, true, "hide");
  auto tx = begin();
  auto closed = stations::set_open(tx, staff_, "bar", false, kNow);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->is_open);
  // Again: already closed, nothing written.
  ASSERT_TRUE(stations::set_open(tx, staff_, "bar", false, kNow + 5));
  auto fallback = stations::set_open(tx, staff_, "g", false, kNow);
  ASSERT_FALSE(fallback);
  EXPECT_EQ(fallback.error().kind(), stations::StationError::Kind::fallback_station);
  auto missing = stations::set_open(tx, staff_, "nope", true, kNow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), stations::StationError::Kind::not_found);
  ASSERT_TRUE(tx.commit());

  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM station WHERE id = 'bar'"), kNow);
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(action || ' ' || details, '|') FROM "
                                "audit_log"),
            R"(station.closed {"name":"Bar","whenClosed":"hide"})");
  EXPECT_EQ(events(), (Texts{"station.updated:bar"}));
}

// Moving the flag: the new fallback is opened, and the one that lost the flag gets its own
// event so that devices listing the work areas see it no longer first.
TEST_F(StationsStoreTest, MovingTheFallbackTellsAboutBothStations) {
  station("g", "General", 0, true, true);
  station("bar", "Bar", 1, false, false);
  auto tx = begin();
  auto moved = stations::update(tx, staff_, "bar", {.is_fallback = true}, kNow);
  ASSERT_TRUE(moved) << (moved.error().store() ? moved.error().store()->text() : "");
  EXPECT_TRUE(moved->is_fallback);
  EXPECT_TRUE(moved->is_open);
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(events(), (Texts{"station.updated:g", "station.updated:bar"}));
  const auto old_payload = scalar<std::string>(
      "SELECT payload FROM event WHERE entity_id = 'g' AND type = 'station.updated'");
  EXPECT_NE(old_payload.find(R"("isFallback":false)"), std::string::npos) << old_payload;
}

// Archiving hands the station's categories and products to the fallback and tells the
// registers about each one; the station's own event carries only its id.
TEST_F(StationsStoreTest, ArchivingClearsTheMenuWithEvents) {
  station("g", "General", 0, true, true);
  station("bar", "Bar", 1, false, true);
  printer("p1", "Bar printer");
  exec("INSERT INTO station_printer VALUES ('bar', 'p1')");
  category("c-drinks", "bar");
  category("c-food", std::nullopt);
  product("beer", "c-food", "bar");
  product("bread", "c-food", std::nullopt);
  {
    auto tx = begin();
    auto refused = stations::archive(tx, staff_, "g", kNow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), stations::StationError::Kind::fallback_station);
  }
  {
    auto tx = begin();
    ASSERT_TRUE(stations::archive(tx, staff_, "bar", kNow));
    ASSERT_TRUE(tx.commit());
  }

  EXPECT_EQ(events(),
            (Texts{"category.updated:c-drinks", "product.updated:beer", "station.archived:bar"}));
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'station.archived'"),
            R"({"id":"bar"})");
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'product.updated'"),
            R"({"id":"beer","stationId":null})");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM station_printer"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM category WHERE station_id IS NOT NULL"), 0);
  {
    auto again = begin();
    auto gone = stations::archive(again, staff_, "bar", kNow);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), stations::StationError::Kind::not_found);
  }
}

}  // namespace
}  // namespace kelpo::store
