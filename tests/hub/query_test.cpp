#include "hub/api/query.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace kelpo::hub {
namespace {

struct ListFilter {
  std::optional<std::string> status;
  std::optional<std::int64_t> limit;
};
constexpr auto describe(core::json::For<ListFilter>) {
  using core::json::field;
  return core::json::record<ListFilter>("ListFilter", field("status", &ListFilter::status),
                                        field("limit", &ListFilter::limit));
}

TEST(Query, ReadsTheRouteRecordAndIgnoresUnknownNames) {
  Request r;
  r.query = "status=open&limit=20&other=x";
  const auto filter = read_query<ListFilter>(r);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->status, "open");
  EXPECT_EQ(filter->limit, 20);
}

TEST(Query, AnUnreadableQueryIsAPlainText400) {
  Request r;
  r.query = "limit=many";
  const auto filter = read_query<ListFilter>(r);
  ASSERT_FALSE(filter);
  EXPECT_EQ(filter.error().status, 400);
  EXPECT_TRUE(filter.error().body.starts_with("Failed to deserialize query string"))
      << filter.error().body;
  EXPECT_TRUE(filter.error().headers.find("content-type")->starts_with("text/plain"));
}

}  // namespace
}  // namespace kelpo::hub
