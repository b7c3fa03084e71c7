#include <gtest/gtest.h>

#include "hub/realtime/protocol.hpp"

namespace kelpo::hub::realtime {
namespace {

TEST(RealtimeProtocol, ReadsHelloAndPing) {
  EXPECT_EQ(parse_client_message(R"({"type":"ping","extra":1})"), ClientMessage(Ping{}));
  EXPECT_EQ(parse_client_message(R"({"type":"hello","token":"t"})"),
            ClientMessage(Hello{"t", std::nullopt, {}}));
  EXPECT_EQ(parse_client_message(R"({"type":"hello","token":"","since":null,"topics":[]})"),
            ClientMessage(Hello{"", std::nullopt, {}}));
  EXPECT_EQ(
      parse_client_message(R"({"topics":["orders","x"],"since":-1,"token":"t","type":"hello"})"),
      ClientMessage(Hello{"t", -1, {"orders", "x"}}));
  EXPECT_EQ(parse_client_message(R"({"type":"hello","token":"t","since":9223372036854775807})"),
            ClientMessage(Hello{"t", INT64_MAX, {}}));
}

TEST(RealtimeProtocol, RefusesInvalidClientMessages) {
  for (const char* text : {
           "not json",
           "[]",
           R"({"token":"t"})",
           R"({"type":"Hello","token":"t"})",
           R"({"type":"hello"})",
           R"({"type":"hello","token":5})",
           R"({"type":"hello","token":"t","since":5.0})",
           R"({"type":"hello","token":"t","since":"5"})",
           R"({"type":"hello","token":"t","since":9223372036854775808})",
           R"({"type":"hello","token":"t","topics":null})",
           R"({"type":"hello","token":"t","topics":"orders"})",
           R"({"type":"hello","token":"t","topics":[1]})",
           R"({"type":"hello","token":"t","token":"u"})",
           R"({"type":"ping","type":"ping"})",
       }) {
    EXPECT_EQ(parse_client_message(text), std::nullopt) << text;
  }
}

TEST(RealtimeProtocol, ServerMessagesAreCompactAndSorted) {
  EXPECT_EQ(welcome_message("hub", 12), R"({"hubId":"hub","seq":12,"type":"welcome"})");
  EXPECT_EQ(resync_message("lagged"), R"({"reason":"lagged","type":"resync"})");
  EXPECT_EQ(error_message("revoked"), R"({"code":"revoked","type":"error"})");
  EXPECT_EQ(pong_message(), R"({"type":"pong"})");
}

TEST(RealtimeProtocol, CatchUpDecision) {
  using A = CatchUp::Action;
  struct Case {
    std::optional<std::int64_t> since;
    std::int64_t latest;
    CatchUp expected;
  };
  const Case cases[] = {
      {std::nullopt, 50, {A::none, 50}},
      {50, 50, {A::none, 50}},
      {51, 50, {A::resync, 50}},
      {500, 1500, {A::replay, 500}},   // gap 1000: replayed
      {499, 1500, {A::resync, 1500}},  // gap 1001: too large
      {0, 0, {A::none, 0}},
      {-1, 999, {A::replay, -1}},
      {-1, 1000, {A::resync, 1000}},
      {INT64_MIN, INT64_MAX, {A::resync, INT64_MAX}},  // the gap overflows 64 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_catch_up(c.since, c.latest), c.expected)
        << (c.since ? std::to_string(*c.since) : "none") << " / " << c.latest;
  }
}

}  // namespace
}  // namespace kelpo::hub::realtime
