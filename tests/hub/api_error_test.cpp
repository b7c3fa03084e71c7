#include "hub/api_error/api_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/errors/common.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;

struct Failure {
  std::string field;
  std::string code;
};

TEST(ApiError, WithoutDetailsHasNoDetailsMember) {
  const ApiError e(409, "table_occupied", "That table already has an open order");
  const Response r = e;
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.headers.find("content-type"), "application/json");
  EXPECT_EQ(
      r.body,
      R"({"error":{"code":"table_occupied","message":"That table already has an open order"}})");
}

TEST(ApiError, DetailsSitBetweenCodeAndMessage) {
  Json details = Json::object();
  details["refundableCents"] = Json(1250);
  const auto e = ApiError(409, "refund_too_large", "That is more than what is left to refund")
                     .with_details(details);
  EXPECT_EQ(e.body(), R"({"error":{"code":"refund_too_large","details":{"refundableCents":1250},)"
                      R"("message":"That is more than what is left to refund"}})");
  // Details set again replace the earlier ones.
  Json other = Json::object();
  other["itemId"] = Json("i1");
  EXPECT_EQ(e.with_details(other).details, other);
}

TEST(ApiError, ValidationListsEveryFailureInOrder) {
  struct Case {
    std::vector<Failure> failures;
    std::string message;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{{"tableId", "unknown"}},
       "invalid input (tableId: unknown)",
       R"j({"error":{"code":"validation_failed","details":{"fields":[{"code":"unknown","field":"tableId"}]},"message":"invalid input (tableId: unknown)"}})j"},
      {{{"restaurantName", "required"}, {"lines.2.quantity", "out_of_range"}},
       "invalid input (restaurantName: required, lines.2.quantity: out_of_range)",
       R"j({"error":{"code":"validation_failed","details":{"fields":[{"code":"required","field":"restaurantName"},{"code":"out_of_range","field":"lines.2.quantity"}]},"message":"invalid input (restaurantName: required, lines.2.quantity: out_of_range)"}})j"},
  };
  for (const auto& c : cases) {
    const auto e = ApiError::validation(c.failures);
    EXPECT_EQ(e.status, 422);
    EXPECT_EQ(e.code, "validation_failed");
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.body(), c.body);
  }
  EXPECT_EQ(error::field_error("tableId", "unknown").body(), cases[0].body);
}

TEST(ApiError, InternalWritesTheCauseToStandardErrorOnly) {
  testing::internal::CaptureStderr();
  const auto e = ApiError::internal("database is locked");
  const auto written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "store error: database is locked\n");
  EXPECT_EQ(e.status, 500);
  EXPECT_EQ(e.body(),
            R"({"error":{"code":"internal_error","message":"Something went wrong on the hub"}})");

  testing::internal::CaptureStderr();
  const auto quiet = error::internal_error();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(quiet.body(), e.body());
}

TEST(ApiError, NoSuchNamesTheThing) {
  const auto e = error::no_such("work area");
  EXPECT_EQ(e.status, 404);
  EXPECT_EQ(e.code, "not_found");
  EXPECT_EQ(e.message, "No such work area");
}

}  // namespace
}  // namespace kelpo::hub
