#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "hub/routes/menu.hpp"
#include "hub/routes/product_page.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;
using core::json::to_compact;

// The menu and product page routes with an owner and a cashier signed in on the hub's own
// interface, a category "c-food" and the ingredients milk and syrup.
class ProductPageRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_menu(table);
    routes::add_product_page(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    owner_ = sign_in(add_staff("Olga", "owner"));
    cashier_ = sign_in(add_staff("Cal", "cashier"));
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c-food', 'Food', '#000', ?)",
         kT0);
    for (const char* id : {"i-milk", "i-syrup"}) {
      exec(
          "INSERT INTO ingredient (id, name, base_unit, cost_microcents, created_at, updated_at)"
          " VALUES (?, ?, 'ml', 2000, ?, ?)",
          id, id, kT0, kT0);
    }
  }

  Response send(Method method, const std::string& path, const std::string& session,
                std::optional<std::string> body = std::nullopt) {
    return call({.method = method, .path = path, .body = std::move(body), .session = session});
  }

  // Latte in Chico/Grande at 4000/5000 with a removable milk line and a required Jarabe group.
  static std::string latte_page(const std::string& extra = "") {
    return R"({"name":"Latte","categoryId":"c-food",)" + extra +
           R"("sizes":[{"name":"Chico"},{"name":"Grande"}],)"
           R"("lines":[{"ingredientId":"i-milk","qtys":[200000,300000],"removable":true,)"
           R"("extraAllowed":true,"extraQtyMilli":50000,"extraPriceCents":800}],)"
           R"("groups":[{"name":"Jarabe","minSelect":1,"maxSelect":1,"options":[)"
           R"({"ingredientId":"i-syrup","qtys":[10000,15000],"isDefault":true},)"
           R"({"label":"Sin jarabe","priceDeltaCents":0}]}],)"
           R"("pricesCents":[4000,5000]})";
  }
  std::string create_latte() {
    auto r = send(Method::post, "/products/page", owner_, latte_page());
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r).find("product")->find("id")->as_string();
  }
  Json menu_product(const std::string& id) {
    auto r = send(Method::get, "/menu", cashier_);
    EXPECT_EQ(r.status, 200) << r.body;
    const Json menu = json(r);
    for (const Json& p : menu.find("products")->as_array()) {
      if (p.find("id")->as_string() == id) return p;
    }
    ADD_FAILURE() << "no product " << id;
    return Json();
  }
  std::string fields(const Response& r) {
    return to_compact(*json(r).find("error")->find("details")->find("fields"));
  }

  std::string owner_;
  std::string cashier_;
};

TEST_F(ProductPageRoutes, TheMenuShowsEachProductsRecipe) {
  const std::string latte = create_latte();
  const Json shown = menu_product(latte);
  EXPECT_FALSE(shown.find("recipeId")->is_null());
  const auto& sizes = shown.find("sizes")->as_array();
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].find("name")->as_string(), "Chico");
  EXPECT_EQ(sizes[0].find("priceCents")->as_unsigned(), 4000u);
  EXPECT_EQ(sizes[1].find("name")->as_string(), "Grande");
  EXPECT_EQ(sizes[1].find("priceCents")->as_unsigned(), 5000u);
  EXPECT_EQ(to_compact(*shown.find("ingredientOptions")),
            R"([{"extraAllowed":true,"extraPriceCents":800,"ingredientId":"i-milk",)"
            R"("name":"i-milk","removable":true}])");
  const auto& groups = shown.find("choiceGroups")->as_array();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].find("minSelect")->as_unsigned(), 1u);
  ASSERT_EQ(groups[0].find("options")->as_array().size(), 2u);
  EXPECT_EQ(groups[0].find("options")->as_array()[1].find("name")->as_string(), "Sin jarabe");
  EXPECT_TRUE(shown.find("tracksInventory")->as_bool());

  // A product made on its own gets its own recipe with one unnamed size at its price.
  auto plain = send(Method::post, "/products", owner_,
                    R"({"categoryId":"c-food","name":"Agua","priceCents":1500})");
  ASSERT_EQ(plain.status, 201) << plain.body;
  const Json made = json(plain);
  EXPECT_FALSE(made.find("recipeId")->is_null());
  const auto& own = made.find("sizes")->as_array();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].find("name")->as_string(), "");
  EXPECT_EQ(own[0].find("priceCents")->as_unsigned(), 1500u);
  EXPECT_FALSE(made.find("tracksInventory")->as_bool());
  EXPECT_EQ(to_compact(*menu_product(made.find("id")->as_string()).find("sizes")),
            to_compact(*made.find("sizes")));
}

TEST_F(ProductPageRoutes, PageReadSaveAndCopy) {
  const std::string latte = create_latte();
  auto read = send(Method::get, "/products/" + latte + "/page", owner_);
  ASSERT_EQ(read.status, 200) << read.body;
  const Json page = json(read);
  EXPECT_EQ(page.find("costing")->as_array().size(), 2u);
  EXPECT_TRUE(page.find("tracksInventory")->as_bool());
  const auto& sizes = page.find("recipe")->find("sizes")->as_array();
  const std::string chico = sizes[0].find("id")->as_string();

  // Keep Chico by id, drop Grande, no lines or groups.
  auto saved = send(Method::put, "/products/" + latte + "/page", owner_,
                    R"({"name":"Latte frio","categoryId":"c-food","sizes":[{"id":")" + chico +
                        R"(","name":""}],"pricesCents":[4500]})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json after = json(saved);
  EXPECT_EQ(after.find("product")->find("priceCents")->as_unsigned(), 4500u);
  EXPECT_EQ(after.find("recipe")->find("sizes")->as_array()[0].find("id")->as_string(), chico);
  EXPECT_FALSE(after.find("tracksInventory")->as_bool());

  auto copy = send(Method::post, "/products/" + latte + "/duplicate", owner_);
  ASSERT_EQ(copy.status, 201) << copy.body;
  const Json copied = json(copy);
  EXPECT_EQ(copied.find("product")->find("name")->as_string(), "Latte frio (copia)");
  EXPECT_NE(copied.find("product")->find("id")->as_string(), latte);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM product WHERE archived_at IS NULL"), 2);
}

// A client that leaves `taxRateId` out never loses a product's tax: a save keeps the rate, a
// create takes the default one; only null makes the product untaxed.
TEST_F(ProductPageRoutes, ALeftOutTaxRateIsKeptOnASaveAndDefaultedOnACreate) {
  exec(
      "INSERT INTO tax_rate (id, name, rate_bp, is_default, created_at) VALUES"
      " ('t-16', 'IVA', 1600, 1, ?), ('t-8', 'Frontera', 800, 0, ?)",
      kT0, kT0);
  const std::string latte = create_latte();
  const auto rate = [&] {
    return scalar<std::optional<std::string>>("SELECT tax_rate_id FROM product WHERE id = ?",
                                              latte);
  };
  EXPECT_EQ(rate(), "t-16");
  const std::string path = "/products/" + latte + "/page";
  const auto page = json(send(Method::get, path, owner_));
  const auto& sizes = page.find("recipe")->find("sizes")->as_array();
  const std::string kept = R"("sizes":[{"id":")" + sizes[0].find("id")->as_string() +
                           R"(","name":"Chico"}],"pricesCents":[4000]})";
  const auto save = [&](const std::string& tax) {
    auto r =
        send(Method::put, path, owner_, R"({"name":"Latte","categoryId":"c-food",)" + tax + kept);
    EXPECT_EQ(r.status, 200) << r.body;
    return r;
  };
  save(R"("taxRateId":"t-8",)");
  EXPECT_EQ(rate(), "t-8");
  const auto left_out = save("");
  EXPECT_EQ(rate(), "t-8");
  EXPECT_EQ(json(left_out).find("product")->find("taxRateId")->as_string(), "t-8");
  save(R"("taxRateId":null,)");
  EXPECT_EQ(rate(), std::nullopt);
  save("");
  EXPECT_EQ(rate(), std::nullopt);
}

TEST_F(ProductPageRoutes, RefusalsNameTheirCause) {
  const std::string latte = create_latte();
  exec("UPDATE product SET barcode = '750' WHERE id = ?", latte);
  // A product whose recipe lost its only size cannot be copied.
  auto bare = send(Method::post, "/products", owner_,
                   R"({"categoryId":"c-food","name":"Bare","priceCents":100})");
  const std::string bare_id = json(bare).find("id")->as_string();
  exec(
      "UPDATE recipe_size SET archived_at = 1 WHERE recipe_id ="
      " (SELECT recipe_id FROM product WHERE id = ?)",
      bare_id);

  struct Case {
    const char* what;
    Method method;
    std::string path;
    std::string session;
    std::optional<std::string> body;
    std::uint16_t status;
    std::string code;
    std::string fields;  // compact `details.fields` when not empty
  };
  const std::vector<Case> cases{
      {"no session", Method::get, "/products/" + latte + "/page", "", std::nullopt, 401,
       "staff_session_required", ""},
      {"cashier reads", Method::get, "/products/" + latte + "/page", cashier_, std::nullopt, 403,
       "forbidden", ""},
      {"cashier copies", Method::post, "/products/" + latte + "/duplicate", cashier_, std::nullopt,
       403, "forbidden", ""},
      {"unknown page", Method::get, "/products/nope/page", owner_, std::nullopt, 404, "not_found",
       ""},
      {"unknown save", Method::put, "/products/nope/page", owner_, latte_page(), 404, "not_found",
       ""},
      {"unknown copy", Method::post, "/products/nope/duplicate", owner_, std::nullopt, 404,
       "not_found", ""},
      {"sizeless copy", Method::post, "/products/" + bare_id + "/duplicate", owner_, std::nullopt,
       422, "validation_failed", R"([{"code":"required","field":"sizes"}])"},
      {"price count", Method::post, "/products/page", owner_,
       R"({"name":"X","categoryId":"c-food","sizes":[{"name":""}],"pricesCents":[1,2]})", 422,
       "validation_failed", R"([{"code":"invalid","field":"pricesCents"}])"},
      {"unknown ingredient", Method::post, "/products/page", owner_,
       R"({"name":"X","categoryId":"c-food","sizes":[{"name":""}],)"
       R"("lines":[{"ingredientId":"i-none","qtys":[1]}],"pricesCents":[1]})",
       422, "validation_failed", R"([{"code":"unknown_ingredient","field":"lines"}])"},
      {"unknown tax rate", Method::post, "/products/page", owner_,
       latte_page(R"("taxRateId":"t-none",)"), 422, "validation_failed",
       R"([{"code":"unknown","field":"taxRateId"}])"},
      {"barcode taken", Method::post, "/products/page", owner_, latte_page(R"("barcode":"750",)"),
       409, "barcode_taken", ""},
  };
  const auto products = scalar<std::int64_t>("SELECT COUNT(*) FROM product");
  for (const Case& c : cases) {
    auto r = call({.method = c.method,
                   .path = c.path,
                   .body = c.body,
                   .session = c.session.empty() ? std::nullopt : std::optional(c.session)});
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
    EXPECT_EQ(error_code(r), c.code) << c.what;
    if (!c.fields.empty()) EXPECT_EQ(fields(r), c.fields) << c.what;
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM product"), products);
}

}  // namespace
}  // namespace kelpo::hub
