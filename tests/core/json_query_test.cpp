#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/query.hpp"
#include "json_test_records.hpp"

namespace kelpo::core::json::testing {
namespace {

struct ListQuery {
  std::optional<OrderStatus> status;
  std::optional<std::int64_t> limit;
  std::optional<std::string> station_id;
};
constexpr auto describe(For<ListQuery>) {
  return record<ListQuery>("ListQuery", field("status", &ListQuery::status),
                           field("limit", &ListQuery::limit),
                           field("stationId", &ListQuery::station_id));
}

struct RangeKindQuery {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string kind;
};
constexpr auto describe(For<RangeKindQuery>) {
  return record<RangeKindQuery>("RangeKindQuery", field("from", &RangeKindQuery::from),
                                field("to", &RangeKindQuery::to),
                                field("kind", &RangeKindQuery::kind));
}

struct QueryCase {
  const char* label;
  std::string query;
  std::string answer;  // empty: reads
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.label; }

class ListQueryReading : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ListQueryReading, ReadsOrAnswersPlainText) {
  const QueryCase& c = GetParam();
  auto result = read_query<ListQuery>(c.query);
  if (c.answer.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error().text();
    return;
  }
  ASSERT_FALSE(result.has_value()) << c.query;
  EXPECT_EQ(result.error().text(), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ListQueryReading,
    ::testing::Values(
        QueryCase{"empty query", "", ""}, QueryCase{"known values", "status=paid&limit=-5", ""},
        QueryCase{"unknown names skipped even twice", "_=1&_=2&limit=3", ""},
        QueryCase{"text may be empty", "stationId=", ""},
        QueryCase{"plus sign on an integer", "limit=%2B7", ""},
        QueryCase{"wrong case text", "status=PAID",
                  "Failed to deserialize query string: status: unknown variant `PAID`, expected "
                  "one of `open`, `paid`, `voided`, `merged`"},
        QueryCase{"empty enumeration text", "status=",
                  "Failed to deserialize query string: status: unknown variant ``, expected one "
                  "of `open`, `paid`, `voided`, `merged`"},
        QueryCase{"empty integer", "limit=",
                  "Failed to deserialize query string: limit: cannot parse integer from empty "
                  "string"},
        QueryCase{"pair without =", "limit",
                  "Failed to deserialize query string: limit: cannot parse integer from empty "
                  "string"},
        QueryCase{"not digits", "limit=1x",
                  "Failed to deserialize query string: limit: invalid digit found in string"},
        QueryCase{"sign alone", "limit=-",
                  "Failed to deserialize query string: limit: invalid digit found in string"},
        QueryCase{"too large", "limit=9223372036854775808",
                  "Failed to deserialize query string: limit: number too large to fit in target "
                  "type"},
        QueryCase{"too small", "limit=-9223372036854775809",
                  "Failed to deserialize query string: limit: number too small to fit in target "
                  "type"},
        QueryCase{"repeated member", "limit=1&limit=1",
                  "Failed to deserialize query string: duplicate field `limit`"}));

TEST(QueryReading, DecodesValuesAndKeepsThemUnchanged) {
  auto q = read_query<ListQuery>("stationId=a+b%2Fc%zz%C3%A9&limit=-9223372036854775808");
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->station_id, "a b/c%zz\xc3\xa9");
  EXPECT_EQ(q->limit, INT64_MIN);
  EXPECT_FALSE(q->status.has_value());
  auto broken = read_query<ListQuery>("stationId=%FF");
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->station_id, "\xef\xbf\xbd");
}

TEST(QueryReading, RequiredMembersNamedInDeclarationOrder) {
  EXPECT_EQ(read_query<RangeKindQuery>("kind=x").error().text(),
            "Failed to deserialize query string: missing field `from`");
  EXPECT_EQ(read_query<RangeKindQuery>("from=1&kind=").error().text(),
            "Failed to deserialize query string: missing field `to`");
  auto range = read_query<RangeKindQuery>("to=5&from=1&kind=Orders");
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->from, 1);
  EXPECT_EQ(range->to, 5);
  EXPECT_EQ(range->kind, "Orders");
}

}  // namespace
}  // namespace kelpo::core::json::testing
