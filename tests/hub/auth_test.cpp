#include "hub/auth.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hub/current_device.hpp"
#include "hub/token.hpp"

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

TEST(KindAllows, StationScreensAndTabletsReachOnlyTheirRoutes) {
  struct Case {
    std::string kind;
    Method method;
    std::string route;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"kds", Method::post, "/kitchen/items", true},
      {"kds", Method::get, "/kitchen", true},
      {"kds", Method::head, "/menu", true},
      {"kds", Method::get, "/orders", false},
      {"kds", Method::post, "/orders", false},
      {"kds", Method::get, "/staff/directory", false},
      {"kds", Method::post, "/sessions", false},
      {"table", Method::get, "/products/{id}/photo", true},
      {"table", Method::put, "/products/{id}/photo", false},
      {"table", Method::get, "/products/{id}/page", false},
      {"table", Method::patch, "/devices/me", true},
      {"table", Method::post, "/service-requests", true},
      {"table", Method::get, "", false},
      {"register", Method::delete_, "/staff/{id}", true},
      {"mobile", Method::put, "/orders/{id}", true},
      {"none", Method::get, "/setup", false},
      {"", Method::get, "/orders", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth::kind_allows(c.kind, c.method, c.route), c.allowed)
        << c.kind << " " << method_text(c.method) << " " << c.route;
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
    layer = auth::require_device(state);
  }

  // Runs the layer; answers 200 "next" when it passes the request on.
  Response run(Request& r) {
    passed = false;
    return layer(r, [this](Request&) {
      passed = true;
      return Response::text(200, "next");
    });
  }

  std::shared_ptr<ServerState> state = std::make_shared<ServerState>();
  std::map<std::string, std::shared_ptr<const CurrentDevice>> devices;
  std::vector<std::string> looked_up;
  std::vector<std::optional<std::string>> peers;
  Layer layer;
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
  auto r = with_authorization("Bearer " + token);
  r.from_network = true;
  r.method = Method::get;
  r.route_template = "/orders";
  const auto res = run(r);
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(
      res.body,
      R"({"error":{"code":"forbidden","message":"This device can't do that. Use a register or the waiter app."}})");
  EXPECT_FALSE(passed);

  r.route_template = "/kitchen";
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
