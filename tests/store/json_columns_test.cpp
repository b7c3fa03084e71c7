#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "store/online/online_orders_json.hpp"
#include "store/online/plugins_json.hpp"
#include "store/service_requests/service_requests_json.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

// Expected records name only the members that matter; the rest keep their initial values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The JSON text columns of the store: what each one reads, and what its row readers do with a
// text that does not read.
namespace kelpo::store {
namespace {

using core::CartLine;
using core::Change;
using core::OnlineLine;
using core::QuotedIngredient;
using core::RequestItem;
using core::json::Json;

// One stored text and what it reads as: the value, or the failure's text as the row reader
// reports it.
template <class T>
struct Case {
  std::string label;
  std::string text;
  std::expected<T, std::string> want;
};

template <class T>
std::expected<T, std::string> fails(std::string text) {
  return std::unexpected(std::move(text));
}

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

CartLine line(std::string product, std::int64_t quantity) {
  return CartLine{.product_id = std::move(product), .quantity = quantity};
}

OnlineLine online(std::string product, std::int64_t quantity,
                  std::optional<std::string> name = std::nullopt) {
  return OnlineLine{line(std::move(product), quantity), std::move(name)};
}

using OnlineLines = std::vector<OnlineLine>;

TEST(StoredJsonColumns, PreOrderLinesReadOrFailTheRow) {
  const std::string ctx = "invalid JSON in online_order.lines: ";
  OnlineLine full = online("p", 2, "Taco");
  full.line.size_id = "s";
  full.line.options = std::vector<core::OptionPick>{{"o", true}};
  full.line.ingredients = {{"i", Change::Extra}};
  full.line.notes = "n";

  const std::vector<Case<OnlineLines>> cases = {
      {"empty list", "[]", OnlineLines{}},
      {"white space around", " \t\n\r[]\r\n\t ", OnlineLines{}},
      {"every member, name first",
       R"([{"name":"Taco","productId":"p","quantity":2,"sizeId":"s",)"
       R"("options":[{"lineId":"o","extra":true}],)"
       R"("ingredients":[["i","extra"]],"notes":"n"}])",
       OnlineLines{full}},
      {"name null", R"([{"productId":"p","quantity":2,"name":null}])", OnlineLines{online("p", 2)}},
      {"name absent", R"([{"productId":"p","quantity":2}])", OnlineLines{online("p", 2)}},
      {"other member ignored", R"([{"productId":"p","price":{"a":[1]},"quantity":2}])",
       OnlineLines{online("p", 2)}},
      {"name in another case is another member", R"([{"productId":"p","quantity":2,"Name":5}])",
       OnlineLines{online("p", 2)}},
      {"not an array", "{}",
       fails<OnlineLines>(ctx + "invalid type: map, expected a sequence at line 1 column 0")},
      {"line in array form", R"([["p",2]])",
       fails<OnlineLines>(ctx +
                          "invalid type: sequence, expected struct OnlineLine at line 1 column 1")},
      {"name a number", R"([{"productId":"p","quantity":2,"name":5}])",
       fails<OnlineLines>(ctx +
                          "invalid type: integer `5`, expected a string at line 1 column 39")},
      {"name twice", R"([{"name":"a","productId":"p","quantity":2,"name":"a"}])",
       fails<OnlineLines>(ctx + "duplicate field `name` at line 1 column 48")},
      {"cart member twice", R"([{"productId":"p","quantity":2,"productId":"p"}])",
       fails<OnlineLines>(ctx + "duplicate field `productId` at line 1 column 47")},
      {"quantity with a fraction", R"([{"productId":"p","quantity":2.0}])",
       fails<OnlineLines>(ctx +
                          "invalid type: floating point `2.0`, expected i64 at line 1 column 33")},
      {"product before quantity", R"([{"name":"x"}])",
       fails<OnlineLines>(ctx + "missing field `productId` at line 1 column 13")},
      {"one bad line fails all", R"([{"productId":"p","quantity":2},{"productId":"q"}])",
       fails<OnlineLines>(ctx + "missing field `quantity` at line 1 column 49")},
      {"letter after the array", "[] x",
       fails<OnlineLines>(ctx + "trailing characters at line 1 column 4")},
      {"second array", "[][]", fails<OnlineLines>(ctx + "trailing characters at line 1 column 3")},
      {"form feed is no white space", "\f[]",
       fails<OnlineLines>(ctx + "expected value at line 1 column 1")},
      {"empty text", "", fails<OnlineLines>(ctx + "EOF while parsing a value at line 1 column 0")},
      {"held member 127 levels deep", R"([{"productId":"p","quantity":2,"x":)" + nested(125) + "}]",
       OnlineLines{online("p", 2)}},
      {"held member 128 levels deep", R"([{"productId":"p","quantity":2,"x":)" + nested(126) + "}]",
       fails<OnlineLines>(ctx + "recursion limit exceeded at line 1 column 161")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + ": " + c.text);
    auto got = online_orders::read_lines_column(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got) << core::json::write(*got);
      ASSERT_NE(got.error().json(), nullptr);
      EXPECT_STREQ(got.error().json()->what, "online_order.lines");
      EXPECT_EQ(got.error().text(), c.want.error());
    }
  }
}

TEST(StoredJsonColumns, PreOrderLinesWriteExactBytesAndReadBack) {
  OnlineLine full = online("p", 2, "Taco \"al pastor\"");
  full.line.size_id = "s";
  full.line.options = std::vector<core::OptionPick>{{"o1", true}, {"o2", false}};
  full.line.ingredients = {{"i1", Change::Remove}, {"i2", Change::Extra}};
  full.line.notes = "sin\ncebolla";
  OnlineLine bare = online("q", 1);
  OnlineLine no_picks = online("r", 3, "");
  no_picks.line.options = std::vector<core::OptionPick>{};

  EXPECT_EQ(online_orders::write_lines_json({}), "[]");
  const OnlineLines lines{full, bare, no_picks};
  const std::string text = online_orders::write_lines_json(lines);
  EXPECT_EQ(
      text,
      R"([{"productId":"p","quantity":2,"sizeId":"s","options":[{"lineId":"o1","extra":true},)"
      R"({"lineId":"o2","extra":false}],"ingredients":[{"ingredientId":"i1","change":"remove"},)"
      R"({"ingredientId":"i2","change":"extra"}],"notes":"sin\ncebolla",)"
      R"("name":"Taco \"al pastor\""},)"
      R"({"productId":"q","quantity":1,"sizeId":null,"options":null,"ingredients":[],)"
      R"("notes":null,"name":null},)"
      R"({"productId":"r","quantity":3,"sizeId":null,"options":[],"ingredients":[],)"
      R"("notes":null,"name":""}])");
  // No options (the recipe's defaults) and an empty option list stay apart through the column.
  auto back = online_orders::parse_lines_json(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, lines);
}

TEST(StoredJsonColumns, ServiceRequestLinesReadAsEmptyOnFailure) {
  using Lines = std::vector<CartLine>;
  CartLine sized = line("p", 2);
  sized.size_id = "s";
  const std::vector<Case<Lines>> cases = {
      {"empty list", "[]", Lines{}},
      {"white space around", "\t\r\n []\n", Lines{}},
      {"object and array forms", R"([{"productId":"p","quantity":2,"sizeId":"s"},["q",1]])",
       Lines{sized, line("q", 1)}},
      {"not an array", "{}",
       fails<Lines>("invalid type: map, expected a sequence at line 1 column 0")},
      {"element not a line", "[1]",
       fails<Lines>("invalid type: integer `1`, expected struct CartLine at line 1 column 2")},
      {"cut short", "[", fails<Lines>("EOF while parsing a list at line 1 column 1")},
      {"second array", "[] []", fails<Lines>("trailing characters at line 1 column 4")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + ": " + c.text);
    auto got = service_requests::parse_lines_json(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, *c.want);
      EXPECT_EQ(service_requests::lines_or_empty(c.text), *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.want.error());
      EXPECT_TRUE(service_requests::lines_or_empty(c.text).empty());
    }
  }
}

TEST(StoredJsonColumns, ServiceRequestItemsReadAsEmptyOnFailure) {
  using Items = std::vector<RequestItem>;
  const std::string head = R"({"productId":"p","name":"Taco","quantity":2,"modifiers":["Big"],)"
                           R"("ingredients":[{"ingredientId":"i","name":"Onion","change":"extra",)"
                           R"("priceCents":50}])";
  const RequestItem item{.product_id = "p",
                         .name = "Taco",
                         .quantity = 2,
                         .modifiers = {"Big"},
                         .ingredients = {QuotedIngredient{"i", "Onion", Change::Extra, 50}}};
  RequestItem empty_note = item;
  empty_note.notes = "";
  RequestItem minus = item;
  minus.quantity = -3;
  const std::string bare = R"({"productId":"p","name":"n","quantity":1)";

  const std::vector<Case<Items>> cases = {
      {"empty list", "[]", Items{}},
      {"notes null", "[" + head + R"(,"notes":null}])", Items{item}},
      {"notes absent", "[" + head + "}]", Items{item}},
      {"notes empty", "[" + head + R"(,"notes":""}])", Items{empty_note}},
      {"unknown key ignored", "[" + head + R"(,"priceCents":450}])", Items{item}},
      {"negative quantity", "[" + std::string(head).replace(head.find("2"), 1, "-3") + "}]",
       Items{minus}},
      {"array form", R"([["p","Taco",2,["Big"],[["i","Onion","extra",50]],null]])", Items{item}},
      {"text null", "null",
       fails<Items>("invalid type: null, expected a sequence at line 1 column 4")},
      {"text an object", "{}",
       fails<Items>("invalid type: map, expected a sequence at line 1 column 0")},
      {"modifiers missing", "[" + bare + R"(,"ingredients":[]}])",
       fails<Items>("missing field `modifiers` at line 1 column 59")},
      {"ingredients missing", "[" + bare + R"(,"modifiers":[]}])",
       fails<Items>("missing field `ingredients` at line 1 column 57")},
      {"modifiers null", "[" + bare + R"(,"modifiers":null,"ingredients":[]}])",
       fails<Items>("invalid type: null, expected a sequence at line 1 column 58")},
      {"name twice", R"([{"name":"n","productId":"p","name":"n"}])",
       fails<Items>("duplicate field `name` at line 1 column 35")},
      {"quantity with a fraction", "[" + std::string(head).replace(head.find("2"), 1, "2.0") + "}]",
       fails<Items>("invalid type: floating point `2.0`, expected i64 at line 1 column 46")},
      {"array form of five", R"([["p","Taco",2,[],[]]])",
       fails<Items>(
           "invalid length 5, expected struct RequestItem with 6 elements at line 1 column 21")},
      {"array form of seven", R"([["p","Taco",2,[],[],null,1]])",
       fails<Items>("trailing characters at line 1 column 27")},
      {"one bad item fails all",
       "[" + head + "}," + R"({"productId":"p","quantity":1,"modifiers":[],"ingredients":[]}])",
       fails<Items>("missing field `name` at line 1 column 213")},
      {"key in another case", "[" + std::string(head).replace(2, 1, "P") + "}]",
       fails<Items>("missing field `productId` at line 1 column 150")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + ": " + c.text);
    auto got = service_requests::parse_items_json(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, *c.want);
      EXPECT_EQ(service_requests::items_or_empty(c.text), *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.want.error());
      EXPECT_TRUE(service_requests::items_or_empty(c.text).empty());
    }
  }
}

TEST(StoredJsonColumns, PluginSettingsReadAsAValueOrFailTheRow) {
  const std::string ctx = "invalid JSON in plugin.settings: ";
  Json sorted = Json::object();
  sorted["a"] = 3;
  sorted["b"] = 1;
  const std::vector<Case<Json>> cases = {
      {"empty object", "{}", Json::object()},
      {"any kind of value", " 5\n", Json(5)},
      {"members by name, the last repeat kept", R"({"b":1,"a":2,"a":3})", sorted},
      {"127 levels", nested(127), core::json::parse(nested(127)).value()},
      {"128 levels", nested(128),
       fails<Json>(ctx + "recursion limit exceeded at line 1 column 128")},
      {"cut short", "{", fails<Json>(ctx + "EOF while parsing an object at line 1 column 1")},
      {"letter after the value", "{}x",
       fails<Json>(ctx + "trailing characters at line 1 column 3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + ": " + c.text);
    auto got = plugins::read_settings_column(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      ASSERT_NE(got.error().json(), nullptr);
      EXPECT_STREQ(got.error().json()->what, "plugin.settings");
      EXPECT_EQ(got.error().text(), c.want.error());
    }
  }
}

// A plugin row whose settings were never written reads them as an empty object.
TEST(StoredJsonColumns, PluginSettingsDefaultReadsAsEmptyObject) {
  testing::TempDir dir;
  auto store = Store::open(dir / "kelpo.db");
  ASSERT_TRUE(store) << store.error().text();
  {
    auto tx = store->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->query("INSERT INTO plugin (id, installed_at, updated_at) VALUES ('p', 1, 1)")
                    .execute());
    ASSERT_TRUE(tx->commit());
  }
  auto text =
      store->query("SELECT settings FROM plugin WHERE id = 'p'").fetch_scalar<std::string>();
  ASSERT_TRUE(text);
  auto settings = plugins::read_settings_column(*text);
  ASSERT_TRUE(settings) << settings.error().text();
  EXPECT_EQ(*settings, Json::object());
}

}  // namespace
}  // namespace kelpo::store
