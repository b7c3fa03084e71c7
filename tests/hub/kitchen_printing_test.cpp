#include "hub/printing/kitchen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/direct_rows.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub {
namespace {

using Texts = std::vector<std::string>;
using store::testing::exec;

// Printers, work areas and sent lines written as rows; each case lists the routes it expects as
// "printer name / heading: item ids".
class KitchenPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
    exec(*store_,
         "INSERT INTO category (id, name, color, created_at) VALUES ('c', 'F', '#000', 1)");
    exec(*store_,
         "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
         "VALUES ('p', 'c', 'Dish', 100, 1, 1)");
    exec(*store_,
         "INSERT INTO orders (id, number, type, status, created_at, updated_at) "
         "VALUES ('o', '1', 'takeout', 'open', 1, 1)");
  }

  void printer(const std::string& id, const std::string& name, bool receipt = false,
               bool archived = false) {
    exec(*store_,
         "INSERT INTO printer (id, name, kind, address, is_receipt, archived_at, created_at, "
         "updated_at) VALUES (?, ?, 'network', '127.0.0.1:9', ?, ?, 1, 1)",
         id, name, receipt, archived ? std::optional<std::int64_t>(1) : std::nullopt);
  }
  void station(const std::string& id, const std::string& name, const Texts& printers = {},
               bool archived = false) {
    exec(*store_,
         "INSERT INTO station (id, name, archived_at, created_at, updated_at) VALUES (?, ?, ?, 1, "
         "1)",
         id, name, archived ? std::optional<std::int64_t>(1) : std::nullopt);
    for (const auto& p : printers) {
      exec(*store_, "INSERT INTO station_printer (station_id, printer_id) VALUES (?, ?)", id, p);
    }
  }
  void sent(const std::string& id, std::optional<std::string> station) {
    exec(*store_,
         "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
         "unit_price_cents, subtotal_cents, tax_cents, sent_at, station_id) "
         "VALUES (?, 'o', 'p', ?, 1, 100, 100, 0, 5, ?)",
         id, "Dish " + id, station);
  }

  struct Routed {
    Texts routes;
    Texts unprinted;
  };
  Routed route(const Texts& ids) {
    auto db = store_->acquire();
    EXPECT_TRUE(db);
    auto plan = printing::kitchen_routes(*db, ids);
    EXPECT_TRUE(plan) << plan.error().text();
    Routed out;
    if (!plan) return out;
    for (const auto& r : plan->routes) {
      std::string line = r.printer.name + " / " + r.station_name + ":";
      for (const auto& id : r.item_ids) line += " " + id;
      out.routes.push_back(line);
    }
    out.unprinted = plan->unprinted_item_ids;
    return out;
  }

  store::testing::TempDir dir_;
  std::optional<store::Store> store_;
};

TEST_F(KitchenPrinting, NoPrinterMeansNoTicketAndNothingToReport) {
  station("s", "Grill");
  sent("a", "s");
  const auto routed = route({"a"});
  EXPECT_TRUE(routed.routes.empty());
  EXPECT_TRUE(routed.unprinted.empty());
}

TEST_F(KitchenPrinting, RoutesByWorkAreaAndPrinter) {
  printer("p-front", "Front", true);
  printer("p-hot", "Hot line");
  printer("p-pass", "Pass");
  printer("p-old", "Old", false, true);
  station("grill", "Grill", {"p-hot"});
  station("fry", "Fry", {"p-hot"});            // shares the grill's printer
  station("bar", "Bar", {"p-hot", "p-pass"});  // two printers
  station("dess", "Desserts", {"p-old"});      // its only printer is archived
  station("gone", "Gone", {"p-pass"}, true);   // archived after its lines were routed
  sent("g1", "grill");
  sent("f1", "fry");
  sent("b1", "bar");
  sent("g2", "grill");
  sent("d1", "dess");
  sent("n1", std::nullopt);
  sent("x1", "gone");
  const auto routed = route({"g1", "f1", "b1", "g2", "d1", "n1", "x1", "unknown"});
  // By printer name, then heading; the ids keep the order given.
  EXPECT_EQ(routed.routes,
            (Texts{"Front / Desserts: d1", "Front / Front: n1 x1 unknown", "Hot line / Bar: b1",
                   "Hot line / Fry: f1", "Hot line / Grill: g1 g2", "Pass / Bar: b1"}));
  EXPECT_TRUE(routed.unprinted.empty());
}

TEST_F(KitchenPrinting, TheReceiptPrinterStandsInOnlyWhenThereIsOne) {
  printer("p1", "Only");  // not flagged, but alone: it takes the lines without printers
  station("s", "Grill");
  sent("a", "s");
  sent("b", std::nullopt);
  EXPECT_EQ(route({"a", "b"}).routes, (Texts{"Only / Grill: a", "Only / Only: b"}));

  printer("p2", "Second");  // two printers, none flagged: those lines have nowhere to go
  const auto routed = route({"a", "b"});
  EXPECT_TRUE(routed.routes.empty());
  EXPECT_EQ(routed.unprinted, (Texts{"a", "b"}));
}

}  // namespace
}  // namespace kelpo::hub
