#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/json/writer.hpp"
#include "store/db/table.hpp"
#include "store/kitchen/stations.hpp"
#include "store/menu/menu.hpp"
#include "store/menu/menu_changes.hpp"
#include "store/menu/menu_photos.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store::menu {
namespace {

using Kind = MenuError::Kind;

// A migrated store with an owner acting; every change runs in its own committed transaction, as
// the routes run them.
class MenuStore : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    owner_ = add_staff("Olga", {.role = "owner"});
  }

  template <class Op>
  auto change(Op op) {
    auto tx = store().begin();
    EXPECT_TRUE(tx) << tx.error().text();
    auto result = op(*tx);
    if (result) EXPECT_TRUE(tx->commit());
    return result;
  }

  core::Category category(const std::string& name) {
    auto made = change([&](auto& tx) {
      return create_category(tx, {.name = name, .color = "#112233"}, owner_, ++now_);
    });
    EXPECT_TRUE(made);
    return made ? *made : core::Category{};
  }
  core::TaxRate rate(const std::string& name, bool is_default = false) {
    auto made = change([&](auto& tx) {
      return create_tax_rate(tx, {.name = name, .rate_bp = 1600, .is_default = is_default}, owner_,
                             ++now_);
    });
    EXPECT_TRUE(made);
    return made ? *made : core::TaxRate{};
  }
  MenuResult<core::Product> product(const std::string& category_id, const std::string& name,
                                    core::ProductInput input = {}) {
    input.category_id = category_id;
    input.name = name;
    return change([&](auto& tx) { return create_product(tx, input, owner_, ++now_); });
  }
  MenuResult<core::Product> patch(const std::string& id, const core::ProductPatch& p) {
    return change([&](auto& tx) { return update_product(tx, id, p, owner_, ++now_); });
  }

  core::Menu menu() {
    auto snapshot = store().begin_read();
    EXPECT_TRUE(snapshot);
    auto read = load_menu(*snapshot);
    EXPECT_TRUE(read) << read.error().text();
    return read ? *read : core::Menu{};
  }
  std::int64_t events(const std::string& type) {
    return scalar<std::int64_t>("SELECT COUNT(*) FROM event WHERE type = ?", type);
  }
  std::string last_event(const std::string& entity_id) {
    return scalar<std::string>(
        "SELECT type FROM event WHERE entity_id = ? ORDER BY seq DESC LIMIT 1", entity_id);
  }

  std::string owner_;
  std::int64_t now_ = kT0;
};

template <class T>
std::vector<std::string> names(const std::vector<T>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.name);
  return out;
}

TEST_F(MenuStore, ArchivedRowsStayButNoLongerCountOrList) {
  const auto drinks = category("Drinks");
  const auto food = category("Food");
  EXPECT_EQ(drinks.sort, 0);
  EXPECT_EQ(food.sort, 1);

  // The highest sort archived: the next category takes that number again.
  ASSERT_TRUE(change([&](auto& tx) { return archive_category(tx, food.id, owner_, ++now_); }));
  EXPECT_EQ(category("Sweets").sort, 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT archived_at FROM category WHERE id = ?", food.id),
            now_ - 1);
  EXPECT_EQ(names(menu().categories), (std::vector<std::string>{"Drinks", "Sweets"}));

  // Archived twice: the second is not found; update of an archived row too.
  auto again = change([&](auto& tx) { return archive_category(tx, food.id, owner_, ++now_); });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Kind::not_found);
  EXPECT_EQ(again.error().noun(), "category");
  auto renamed =
      change([&](auto& tx) { return update_category(tx, food.id, {.name = "Again"}, owner_); });
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().kind(), Kind::not_found);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM category"), 3);
  EXPECT_EQ(events("category.archived"), 1);
}

TEST_F(MenuStore, ACategoryWithLiveProductsCannotBeArchived) {
  const auto drinks = category("Drinks");
  auto cola = product(drinks.id, "Cola");
  ASSERT_TRUE(cola);
  ASSERT_TRUE(patch(cola->id, {.available = false}));  // off sale still counts

  auto refused = change([&](auto& tx) { return archive_category(tx, drinks.id, owner_, ++now_); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::category_not_empty);

  ASSERT_TRUE(change([&](auto& tx) { return archive_product(tx, cola->id, owner_, ++now_); }));
  EXPECT_TRUE(change([&](auto& tx) { return archive_category(tx, drinks.id, owner_, ++now_); }));
  // The archived product keeps its category and its row.
  EXPECT_EQ(scalar<std::string>("SELECT category_id FROM product WHERE id = ?", cola->id),
            drinks.id);
}

TEST_F(MenuStore, ListsOrderBySortThenNameInByteOrder) {
  // Equal sorts: upper case before lower case; products interleave categories by sort.
  const auto a = category("apples");
  const auto b = category("Zest");
  ASSERT_TRUE(change([&](auto& tx) { return update_category(tx, a.id, {.sort = 4}, owner_); }));
  ASSERT_TRUE(change([&](auto& tx) { return update_category(tx, b.id, {.sort = 4}, owner_); }));
  ASSERT_TRUE(product(a.id, "zucchini"));  // sort 0 in a
  ASSERT_TRUE(product(a.id, "banana"));    // sort 1 in a
  ASSERT_TRUE(product(b.id, "Yam"));       // sort 0 in b
  auto gone = product(b.id, "Archived");
  ASSERT_TRUE(gone);
  ASSERT_TRUE(change([&](auto& tx) { return archive_product(tx, gone->id, owner_, ++now_); }));

  const auto read = menu();
  EXPECT_EQ(names(read.categories), (std::vector<std::string>{"Zest", "apples"}));
  EXPECT_EQ(names(read.products), (std::vector<std::string>{"Yam", "zucchini", "banana"}));
}

TEST_F(MenuStore, NextSortCountsLiveRowsOnly) {
  EXPECT_EQ(*db::next_sort(store().pool().acquire().value(), db::SortedList::tax_rates), 0);
  exec("INSERT INTO category (id, name, color, sort, created_at) VALUES ('c1','A','#000000',-5,0)");
  EXPECT_EQ(*db::next_sort(store().pool().acquire().value(), db::SortedList::menu_categories), -4);
  exec(
      "INSERT INTO category (id, name, color, sort, archived_at, created_at)"
      " VALUES ('c2','B','#000000',7,1,0)");
  EXPECT_EQ(*db::next_sort(store().pool().acquire().value(), db::SortedList::menu_categories), -4);
}

TEST_F(MenuStore, TheDefaultTaxRateMovesButNeverDisappears) {
  // The first live rate is the default though its body did not ask.
  const auto vat = rate("VAT");
  EXPECT_TRUE(vat.is_default);
  EXPECT_EQ(vat.sort, 0);
  const auto reduced = rate("Reduced");
  EXPECT_FALSE(reduced.is_default);
  EXPECT_EQ(reduced.sort, 1);

  // Created as the default: the old one loses the flag; one event, for the new rate only.
  const auto zero = rate("Zero", true);
  EXPECT_TRUE(zero.is_default);
  EXPECT_EQ(events("tax_rate.updated"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT is_default FROM tax_rate WHERE id = ?", vat.id), 0);

  // `isDefault` false keeps the default; true elsewhere moves it.
  auto kept =
      change([&](auto& tx) { return update_tax_rate(tx, zero.id, {.is_default = false}, owner_); });
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->is_default);
  auto moved = change(
      [&](auto& tx) { return update_tax_rate(tx, reduced.id, {.is_default = true}, owner_); });
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->is_default);
  std::vector<bool> flags;
  for (const auto& r : menu().tax_rates) flags.push_back(r.is_default);
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));  // VAT, Reduced, Zero

  // The default cannot be archived, even while products use it (that check comes first).
  const auto drinks = category("Drinks");
  ASSERT_TRUE(product(drinks.id, "Cola"));  // takes the default: Reduced
  auto refused = change([&](auto& tx) { return archive_tax_rate(tx, reduced.id, owner_, ++now_); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::default_tax_rate);
}

TEST_F(MenuStore, ATaxRateInUseCannotBeArchived) {
  rate("VAT");
  const auto reduced = rate("Reduced");
  const auto drinks = category("Drinks");
  auto cola = product(drinks.id, "Cola", {.tax_rate_id = reduced.id});
  ASSERT_TRUE(cola);
  EXPECT_EQ(cola->tax_rate_id, reduced.id);

  auto refused = change([&](auto& tx) { return archive_tax_rate(tx, reduced.id, owner_, ++now_); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::tax_rate_in_use);

  ASSERT_TRUE(change([&](auto& tx) { return archive_product(tx, cola->id, owner_, ++now_); }));
  ASSERT_TRUE(change([&](auto& tx) { return archive_tax_rate(tx, reduced.id, owner_, ++now_); }));
  auto missing =
      change([&](auto& tx) { return update_tax_rate(tx, reduced.id, {.name = "X"}, owner_); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().noun(), "tax rate");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM tax_rate"), 2);
}

TEST_F(MenuStore, ANewProductTakesTheDefaultRateUnlessItNamesOne) {
  const auto drinks = category("Drinks");
  struct Case {
    const char* name;
    core::json::Patch<std::string> asked;
    bool expect_default;
  };
  auto untaxed = core::json::Patch<std::string>::null();
  auto none = product(drinks.id, "NoRatesYet");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->tax_rate_id, std::nullopt);

  const auto vat = rate("VAT");
  const auto other = rate("Other");
  const std::vector<Case> cases{
      {"omitted", {}, true},
      {"null", untaxed, false},
  };
  for (const auto& c : cases) {
    auto p = product(drinks.id, c.name, {.tax_rate_id = c.asked});
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->tax_rate_id, c.expect_default ? std::optional(vat.id) : std::nullopt) << c.name;
  }
  auto chosen = product(drinks.id, "Chosen", {.tax_rate_id = other.id});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->tax_rate_id, other.id);
  for (const std::string bad : {"", "nope"}) {
    auto refused = product(drinks.id, "Bad", {.tax_rate_id = bad});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::unknown_tax_rate);
  }
}

TEST_F(MenuStore, ABarcodeBelongsToOneLiveProduct) {
  const auto drinks = category("Drinks");
  auto first = product(drinks.id, "Cola", {.barcode = "750100"});
  ASSERT_TRUE(first);
  auto clash = product(drinks.id, "Copy", {.barcode = "750100"});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind(), Kind::barcode_taken);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM product"), 1);
  // Its own barcode again is no clash.
  EXPECT_TRUE(patch(first->id, {.barcode = core::json::Patch<std::string>("750100")}));
  ASSERT_TRUE(change([&](auto& tx) { return archive_product(tx, first->id, owner_, ++now_); }));
  EXPECT_TRUE(product(drinks.id, "Reuse", {.barcode = "750100"}));
}

TEST_F(MenuStore, AnUpdateWritesExactlyOneEventOfTheRightType) {
  const auto drinks = category("Drinks");
  auto cola = product(drinks.id, "Cola");
  ASSERT_TRUE(cola);
  struct Case {
    const char* what;
    core::ProductPatch patch;
    const char* event;
  };
  const std::vector<Case> cases{
      {"empty body", {}, "product.updated"},
      {"same availability", {.available = true}, "product.updated"},
      {"off sale with a new name",
       {.name = "Cola Zero", .available = false},
       "product.availability"},
      {"back on sale", {.available = true}, "product.availability"},
      {"price only", {.price_cents = 2500}, "product.updated"},
  };
  for (const auto& c : cases) {
    const auto before = scalar<std::int64_t>("SELECT COUNT(*) FROM event");
    ASSERT_TRUE(patch(cola->id, c.patch)) << c.what;
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event"), before + 1) << c.what;
    EXPECT_EQ(last_event(cola->id), c.event) << c.what;
  }
  // The availability event carried the new name.
  EXPECT_EQ(scalar<std::string>("SELECT json_extract(payload, '$.name') FROM event"
                                " WHERE type = 'product.availability' ORDER BY seq LIMIT 1"),
            "Cola Zero");
}

TEST_F(MenuStore, AProductsRecipeFollowsItsNameAndFirstSizePrice) {
  const auto drinks = category("Drinks");
  auto cola = product(drinks.id, "Cola", {.price_cents = 1000});
  ASSERT_TRUE(cola);
  // A recipe with two sizes, both priced, written as the product page would.
  exec("INSERT INTO recipe (id, name, created_at, updated_at) VALUES ('r1', 'Old', 0, 0)");
  exec(
      "INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES ('small', 'r1', 'S', 0),"
      " ('large', 'r1', 'L', 1)");
  exec("UPDATE product SET recipe_id = 'r1' WHERE id = ?", cola->id);
  exec(
      "INSERT INTO product_size_price (product_id, size_id, price_cents) VALUES (?, 'small', 1000),"
      " (?, 'large', 1500)",
      cola->id, cola->id);

  ASSERT_TRUE(patch(cola->id, {.name = "Cola", .price_cents = 1200}));
  EXPECT_EQ(scalar<std::string>("SELECT name FROM recipe WHERE id = 'r1'"), "Old");
  EXPECT_EQ(
      scalar<std::int64_t>("SELECT price_cents FROM product_size_price WHERE size_id = 'small'"),
      1200);
  EXPECT_EQ(
      scalar<std::int64_t>("SELECT price_cents FROM product_size_price WHERE size_id = 'large'"),
      1500);
  ASSERT_TRUE(patch(cola->id, {.name = "Cola Light"}));
  EXPECT_EQ(scalar<std::string>("SELECT name FROM recipe WHERE id = 'r1'"), "Cola Light");

  ASSERT_TRUE(change([&](auto& tx) { return archive_product(tx, cola->id, owner_, 4242); }));
  EXPECT_EQ(scalar<std::int64_t>("SELECT archived_at FROM recipe WHERE id = 'r1'"), 4242);
  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM product WHERE id = ?", cola->id), 4242);
}

TEST_F(MenuStore, ReferencesInAPatchMustNameLiveRows) {
  const auto drinks = category("Drinks");
  auto cola = product(drinks.id, "Cola");
  ASSERT_TRUE(cola);
  const auto closed = add_station("Closed", true);
  struct Case {
    const char* what;
    core::ProductPatch patch;
    Kind kind;
  };
  const std::vector<Case> cases{
      {"unknown category", {.category_id = "nope"}, Kind::unknown_category},
      {"blank station", {.station_id = core::json::Patch<std::string>("")}, Kind::unknown_station},
      {"archived station", {.station_id = closed}, Kind::unknown_station},
      {"unknown rate",
       {.tax_rate_id = core::json::Patch<std::string>("x")},
       Kind::unknown_tax_rate},
  };
  for (const auto& c : cases) {
    auto refused = patch(cola->id, c.patch);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.what;
  }
  const auto grill = add_station("Grill");
  auto moved = patch(cola->id, {.station_id = grill});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->station_id, grill);
  auto cleared = patch(cola->id, {.station_id = core::json::Patch<std::string>::null()});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->station_id, std::nullopt);
}

TEST_F(MenuStore, WorkAreasListTheFallbackFirstWithTheirLivePrinters) {
  const auto b = add_station("bar");
  const auto k = add_station("Kitchen");
  const auto f = add_station("zzz fallback");
  exec("UPDATE station SET is_fallback = 1, sort = 9 WHERE id = ?", f);
  exec("UPDATE station SET when_closed = 'hide' WHERE id = ?", k);
  for (const auto& [id, name, archived] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"p2", "Beta", false}, {"p1", "Alpha", false}, {"p3", "Gone", true}}) {
    exec(
        "INSERT INTO printer (id, name, kind, address, archived_at, created_at, updated_at)"
        " VALUES (?, ?, 'network', '10.0.0.1', ?, 0, 0)",
        id, name, archived ? std::optional<std::int64_t>(1) : std::nullopt);
    exec("INSERT INTO station_printer (station_id, printer_id) VALUES (?, ?)", k, id);
  }
  const auto listed = menu().stations;
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, f);
  EXPECT_EQ(listed[1].id, b);  // case ignored among equal sorts: "bar" before "Kitchen"
  EXPECT_EQ(listed[2].printer_ids, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(listed[2].when_closed, core::WhenClosed::Hide);
  EXPECT_EQ(listed[1].printer_ids, std::vector<std::string>{});
}

TEST_F(MenuStore, PhotoVersionsGrowAndThumbnailsBelongToTheirVersion) {
  const auto drinks = category("Drinks");
  auto cola = product(drinks.id, "Cola");
  ASSERT_TRUE(cola);
  EXPECT_EQ(cola->photo_url, std::nullopt);
  const std::vector<std::uint8_t> jpeg{0xff, 0xd8, 0xff, 0xd9};
  auto upload = [&](std::int64_t at) {
    return change([&](auto& tx) {
      return store_photo(tx, cola->id, NewPhoto{.jpeg = jpeg, .width = 4, .height = 2}, owner_, at);
    });
  };
  auto first = upload(5000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->photo_version, 5000);
  EXPECT_EQ(first->photo_url, "/api/v1/products/" + cola->id + "/photo?v=5000");
  // The same millisecond, then a clock set back: the version still grows by one.
  EXPECT_EQ(upload(5000)->photo_version, 5001);
  EXPECT_EQ(upload(100)->photo_version, 5002);

  auto conn = store().acquire();
  ASSERT_TRUE(conn);
  auto thumb = load_thumb(*conn, cola->id);
  ASSERT_TRUE(thumb && *thumb);
  EXPECT_TRUE((*thumb)->bytes.empty());  // an upload drops the old thumbnail
  // A thumbnail made for an older version is not kept.
  const std::vector<std::uint8_t> small{1, 2, 3};
  ASSERT_TRUE(change([&](auto& tx) { return store_thumb(tx, cola->id, small, 5001); }));
  EXPECT_TRUE((*load_thumb(*conn, cola->id))->bytes.empty());
  ASSERT_TRUE(change([&](auto& tx) { return store_thumb(tx, cola->id, small, 5002); }));
  EXPECT_EQ((*load_thumb(*conn, cola->id))->bytes, small);

  auto removed =
      change([&](auto& tx) { return store_photo(tx, cola->id, std::nullopt, owner_, 6000); });
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->photo_version, std::nullopt);
  EXPECT_EQ(*load_photo(*conn, cola->id), std::nullopt);
  EXPECT_EQ(events("product.updated"), 4);
}

TEST_F(MenuStore, MenuEventsNameThePersonAndNoDevice) {
  const auto drinks = category("Drinks");
  ASSERT_TRUE(product(drinks.id, "Cola"));
  rate("VAT");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM event WHERE staff_id = ? AND device_id IS"
                                 " NULL",
                                 owner_),
            3);
  // A product payload always carries all eighteen members; a new product owns a recipe with one
  // unnamed size at its price.
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'product.created'"),
            R"({"available":true,"barcode":null,"categoryId":")" + drinks.id +
                R"(","choiceGroups":[],"description":null,"id":")" +
                scalar<std::string>("SELECT id FROM product") +
                R"(","ingredientOptions":[],"name":"Cola","photoUrl":null,"photoVersion":null,)"
                R"("priceCents":0,"recipeId":")" +
                scalar<std::string>("SELECT id FROM recipe") + R"(","sizes":[{"id":")" +
                scalar<std::string>("SELECT id FROM recipe_size") +
                R"(","name":"","priceCents":0}],"sku":null,"sort":0,)"
                R"("stationId":null,"taxRateId":null,"tracksInventory":false})");
}

}  // namespace
}  // namespace kelpo::store::menu
