#include "hub/api/auth.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hub/api/current_device.hpp"
#include "hub/api/token.hpp"

namespace kelpo::hub {
namespace {

Request with_authorization(std::optional<std::string> value) {
  Request r;
  if (value) r.headers.add("Authorization", *value);
  return r;
}

TEST(BearerToken, TakesExactlyWhatFollowsTheScheme) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> token;
  };
  const std::vector<Case> cases = {
      {"Bearer abc", "abc"},
      {"Bearer ", ""},
      {"Bearer  abc", " abc"},  // two blanks: the token starts with one
      {"Bearer a\tb", "a\tb"},
      {std::nullopt, std::nullopt},
      {"bearer abc", std::nullopt},
      {"Bearer", std::nullopt},
      {"Basic abc", std::nullopt},
      {"Bearer ab\x7f", std::nullopt},
      {"Bearer \xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = with_authorization(c.header);
    const auto token = auth::bearer_token(r);
    ASSERT_EQ(token.has_value(), c.token.has_value()) << c.header.value_or("(none)");
    if (token) {
      EXPECT_EQ(*token, *c.token);
    }
  }
}

TEST(TokensEqual, ComparesLengthAndEveryByte) {
  EXPECT_TRUE(auth::tokens_equal("abc", "abc"));
  EXPECT_FALSE(auth::tokens_equal("abc", "abd"));
  EXPECT_FALSE(auth::tokens_equal("abc", "ab"));
  EXPECT_FALSE(auth::tokens_equal("", "a"));
}

TEST(KindAllows, StationScreensAndTabletsReachOnlyWhatTheRouteDeclares) {
  const Route kitchen_items{
      .method = Method::post, .path = "/kitchen/items", .access = device_only().also(kKds)};
  const Route menu{.method = Method::get,  // also serves HEAD
                   .path = "/menu",
                   .access = screen_or_staff().also(kKds, kTable)};
  const Route photo{.method = Method::get,
                    .path = "/products/{id}/photo",
                    .access = screen_or_staff().also(kTable)};
  const Route put_photo{.method = Method::put, .path = "/products/{id}/photo"};
  const Route orders{.method = Method::get, .path = "/orders"};
  const Route staff_member{.method = Method::delete_, .path = "/staff/{id}"};
  struct Case {
    std::string kind;
    const Route* route;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"kds", &kitchen_items, true},
      {"kds", &menu, true},
      {"kds", &orders, false},
      {"kds", &photo, false},
      {"table", &photo, true},
      {"table", &put_photo, false},
      {"table", &kitchen_items, false},
      {"table", nullptr, false},  // a known path without a route for the method
      {"kds", nullptr, false},
      {"register", &staff_member, true},
      {"register", &kitchen_items, true},
      {"register", nullptr, true},  // goes on to the 405
      {"mobile", &orders, true},
      {"mobile", nullptr, true},
      {"none", &menu, false},
      {"", &orders, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth::kind_allows(c.kind, c.route), c.allowed)
        << c.kind << " " << (c.route ? c.route->path : "(no route)");
  }
}

class RequireDeviceTest : public ::testing::Test {
 protected:
  RequireDeviceTest() {
    state->local_token = std::string(64, 'a');
    state->find_device = [this](std::string_view hash, const std::optional<std::string>& peer) {
      looked_up.push_back(std::string(hash));
      peers.push_back(peer);
      auto it = devices.find(std::string(hash));
      return it == devices.end() ? nullptr : it->second;
    };
    check = auth::require_device(state);
  }

  // Runs the check; answers 200 "next" when it lets the request on.
  Response run(Request& r) {
    passed = false;
    if (auto refused = check(r)) return std::move(*refused);
    passed = true;
    return Response::text(200, "next");
  }

  std::shared_ptr<ServerState> state = std::make_shared<ServerState>();
  std::map<std::string, std::shared_ptr<const CurrentDevice>> devices;
  std::vector<std::string> looked_up;
  std::vector<std::optional<std::string>> peers;
  HeadCheck check;
  bool passed = false;
};

TEST_F(RequireDeviceTest, LoopbackAcceptsOnlyTheLocalToken) {
  auto ok = with_authorization("Bearer " + state->local_token);
  EXPECT_EQ(run(ok).status, 200);
  EXPECT_TRUE(passed);
  EXPECT_EQ(ok.device, nullptr);

  for (const std::string& bad : {"Bearer " + std::string(64, 'b'), std::string("Bearer "),
                                 "bearer " + state->local_token, std::string()}) {
    auto r = with_authorization(bad.empty() ? std::nullopt : std::optional(bad));
    const auto res = run(r);
    EXPECT_EQ(res.status, 401) << bad;
    EXPECT_EQ(res.body,
              R"({"error":{"code":"unauthorized","message":"Missing or invalid device token"}})");
    EXPECT_FALSE(passed);
  }
  EXPECT_TRUE(looked_up.empty());  // the loopback never asks the database
}

TEST_F(RequireDeviceTest, NetworkLooksTheDeviceUpByTokenHash) {
  const std::string token(64, 'c');
  devices[auth::hash_token(token)] =
      std::make_shared<CurrentDevice>(CurrentDevice{.id = "d1", .kind = "register"});

  auto r = with_authorization("Bearer " + token);
  r.from_network = true;
  r.peer = "192.168.1.20";
  EXPECT_EQ(run(r).status, 200);
  ASSERT_NE(r.device, nullptr);
  EXPECT_EQ(r.device->id, "d1");
  EXPECT_EQ(looked_up.back(), auth::hash_token(token));
  EXPECT_EQ(peers.back(), "192.168.1.20");

  // The local token is not a device token on the network.
  auto local = with_authorization("Bearer " + state->local_token);
  local.from_network = true;
  EXPECT_EQ(run(local).status, 401);
}

TEST_F(RequireDeviceTest, NetworkRefusesKindsOutsideTheirList) {
  const std::string token(64, 'd');
  devices[auth::hash_token(token)] =
      std::make_shared<CurrentDevice>(CurrentDevice{.id = "k1", .kind = "kds"});
  const Route orders{.method = Method::get, .path = "/orders"};
  const Route kitchen{
      .method = Method::get, .path = "/kitchen", .access = device_only().also(kKds)};
  auto r = with_authorization("Bearer " + token);
  r.from_network = true;
  r.method = Method::get;
  r.route = &orders;
  const auto res = run(r);
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(
      res.body,
      R"({"error":{"code":"forbidden","message":"This device can't do that. Use a register or the waiter app."}})");
  EXPECT_FALSE(passed);

  r.route = &kitchen;
  EXPECT_EQ(run(r).status, 200);
}

TEST_F(RequireDeviceTest, NetworkWithoutADeviceSourceRefusesEveryone) {
  state->find_device = nullptr;
  auto r = with_authorization("Bearer " + std::string(64, 'e'));
  r.from_network = true;
  EXPECT_EQ(run(r).status, 401);
}

}  // namespace
}  // namespace kelpo::hub
