#include "hub/api/http.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelpo::hub {
namespace {

TEST(Headers, NamesMatchWithoutRegardToCaseAndTheFirstWins) {
  Headers h;
  h.add("Content-Type", "application/json");
  h.add("X-Thing", "one");
  h.add("x-thing", "two");
  EXPECT_EQ(h.find("content-type"), "application/json");
  EXPECT_EQ(h.find("X-THING"), "one");
  EXPECT_FALSE(h.find("missing"));
  h.set("X-Thing", "three");
  EXPECT_EQ(h.find("x-thing"), "three");
  EXPECT_EQ(h.fields().size(), 2u);
}

TEST(Methods, TextsRoundTripAndUnknownOnesAreOther) {
  for (const auto m : {Method::get, Method::head, Method::post, Method::put, Method::patch,
                       Method::delete_, Method::options}) {
    EXPECT_EQ(method_from_text(method_text(m)), m);
  }
  EXPECT_EQ(method_from_text("get"), Method::other);  // methods are case-sensitive
  EXPECT_EQ(method_from_text("PROPFIND"), Method::other);
}

TEST(Query, DecodesPairsInOrder) {
  Request r;
  r.query = "status=open&q=caf%C3%A9+con+leche&flag&empty=&status=paid";
  const auto pairs = r.query_pairs();
  ASSERT_TRUE(pairs);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"status", "open"}, {"q", "café con leche"}, {"flag", ""}, {"empty", ""}, {"status", "paid"}};
  EXPECT_EQ(*pairs, expected);

  r.query.clear();
  EXPECT_TRUE(r.query_pairs()->empty());
  r.query = "bad=%zz";
  EXPECT_FALSE(r.query_pairs());
}

TEST(PathParams, AbsentNamesGiveEmptyText) {
  Request r;
  r.path_params = {{"id", "o1"}, {"item_id", "i2"}};
  EXPECT_EQ(r.path_param("item_id"), "i2");
  EXPECT_EQ(r.path_param("other"), "");
}

}  // namespace
}  // namespace kelpo::hub
