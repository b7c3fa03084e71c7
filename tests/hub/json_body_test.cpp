#include "hub/api/json_body.hpp"

#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelpo::hub {
namespace {

struct LineInput {
  std::string name;
  std::int64_t quantity = 0;
};
constexpr auto describe(core::json::For<LineInput>) {
  using core::json::field;
  return core::json::record<LineInput>("LineInput", field("name", &LineInput::name),
                                       field("quantity", &LineInput::quantity));
}
struct CartInput {
  std::vector<LineInput> lines;
};
constexpr auto describe(core::json::For<CartInput>) {
  using core::json::field;
  return core::json::record<CartInput>("CartInput", field("lines", &CartInput::lines));
}

Request json_request(std::optional<std::string> content_type, std::string body) {
  Request r;
  r.method = Method::post;
  if (content_type) r.headers.add("Content-Type", *content_type);
  r.body = std::move(body);
  return r;
}

TEST(JsonBody, AcceptsOnlyJsonMediaTypes) {
  struct Case {
    std::optional<std::string> type;
    bool json;
  };
  const std::vector<Case> cases = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"application/problem+json", true},
      {"application/vnd.kelpo+json;v=1", true},
      {std::nullopt, false},
      {"text/plain", false},
      {"application/jsonx", false},
      {"application/+json", false},
      {"application", false},
      {"application/json\x01", false},
      // The whole value must read as a media type: parameters are token=token or a quoted text.
      {" application/json ", true},
      {"application/json ; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"application/json; a=\"x;y \\\" z\"; b=c", true},
      {"application/json;", true},  // an empty parameter, as the grammar allows
      {"application/json;;charset=utf-8", true},
      {"application/json; charset", false},
      {"application/json; charset=", false},
      {"application/json; =utf-8", false},
      {"application/json; charset = utf-8", false},
      {"application/json; charset=utf 8", false},
      {"application/json; charset=\"utf-8", false},
      {"application/json; charset=utf-8,", false},
      {"application/json x", false},
      {"application /json", false},
      {"application/json; a=b=c", false},
  };
  for (const auto& c : cases) {
    const auto r = json_request(c.type, "{}");
    EXPECT_EQ(is_json_media_type(r), c.json) << c.type.value_or("(none)");
    const auto bytes = json_body_bytes(r);
    EXPECT_EQ(bytes.has_value(), c.json);
    if (!c.json) {
      EXPECT_EQ(bytes.error().status, 415);
      EXPECT_EQ(bytes.error().code, "unsupported_media_type");
      EXPECT_EQ(bytes.error().message, "Expected request with `Content-Type: application/json`");
    }
  }
}

TEST(JsonBody, RefusesBodiesAboveTwoMebibytes) {
  auto at_limit = json_request("application/json", std::string(kJsonBodyLimit, ' '));
  EXPECT_TRUE(json_body_bytes(at_limit));
  auto over = json_request("application/json", std::string(kJsonBodyLimit + 1, ' '));
  const auto refused = json_body_bytes(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 413);
  EXPECT_EQ(refused.error().code, "invalid_json");
  EXPECT_EQ(refused.error().message, "Failed to buffer the request body: length limit exceeded");

  auto unread = json_request("application/json", "");
  unread.body_too_large = true;
  EXPECT_EQ(json_body_bytes(unread).error().status, 413);
}

TEST(JsonBody, MalformedTextIsInvalidJson) {
  for (const std::string body : {"", "{", "{} x", "[1,]"}) {
    const auto r = json_request("application/json", body);
    const auto value = read_json_value(r);
    ASSERT_FALSE(value) << body;
    EXPECT_EQ(value.error().status, 400) << body;
    EXPECT_EQ(value.error().code, "invalid_json");
    EXPECT_TRUE(value.error().message.starts_with("Failed to parse the request body as JSON: "))
        << value.error().message;
  }
  const auto ok = read_json_value(json_request("application/json", " {\"a\": 1}\n"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->is_object());
}

TEST(JsonBody, ReadsTheRouteRecordOrSaysWhereItFailed) {
  const auto ok = read_json_body<CartInput>(
      json_request("application/json", R"({"lines":[{"name":"Tacos","quantity":2}]})"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->lines.at(0).quantity, 2);

  const auto shape = read_json_body<CartInput>(
      json_request("application/json", R"({"lines":[{"name":"Tacos","quantity":"2"}]})"));
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.error().status, 422);
  EXPECT_EQ(shape.error().code, "invalid_body");
  EXPECT_TRUE(shape.error().message.starts_with(
      "Failed to deserialize the JSON body into the target type: lines[0].quantity: "))
      << shape.error().message;
  EXPECT_FALSE(shape.error().details);

  const auto malformed =
      read_json_body<CartInput>(json_request("application/json", R"({"lines":[})"));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().status, 400);
  EXPECT_EQ(malformed.error().code, "invalid_json");

  const auto wrong_type = read_json_body<CartInput>(json_request("text/plain", "{}"));
  ASSERT_FALSE(wrong_type);
  EXPECT_EQ(wrong_type.error().status, 415);
}

}  // namespace
}  // namespace kelpo::hub
