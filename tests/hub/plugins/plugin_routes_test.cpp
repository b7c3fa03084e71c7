#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/plugins/records.hpp"
#include "hub/plugins/fake_plugin.hpp"
#include "hub/plugins/plugin.hpp"
#include "hub/routes/plugins.hpp"
#include "hub/staff_hub_fixture.hpp"
#include "store/online/dead_letters.hpp"
#include "store/online/plugins.hpp"
#include "store/store.hpp"

namespace kelpo::hub {
namespace {

using plugins::PluginError;
using testing::FakePlugin;

class PluginRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_plugins(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    state_->plugins = std::make_shared<const plugins::PluginList>(plugins::PluginList{plugin_});
    owner_ = sign_in(add_staff("Olga", "owner"));
  }

  Response update(const std::string& id, const std::string& body) {
    return call(
        {.method = Method::patch, .path = "/plugins/" + id, .body = body, .session = owner_});
  }

  std::shared_ptr<FakePlugin> plugin_ = std::make_shared<FakePlugin>("kelpo_online");
  std::string owner_;
};

// Listing creates no row; a plugin that was never switched is off, as its status says.
TEST_F(PluginRoutes, ListShowsEachPluginWithItsRowAndStatus) {
  auto r = call({.path = "/plugins", .session = owner_});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"([{"id":"kelpo_online","enabled":false,"connected":false,"online":false,)"
                    R"("pending":null}])");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM plugin"), 0);

  plugin_->set_status({.connected = true,
                       .online = true,
                       .pending = core::PendingConnect{"AB-12", "https://x.test/a", 5}});
  r = call({.path = "/plugins", .session = owner_});
  EXPECT_EQ(r.body,
            R"([{"id":"kelpo_online","enabled":false,"connected":true,"online":true,)"
            R"("pending":{"userCode":"AB-12","verifyUrl":"https://x.test/a","expiresAt":5}}])");
}

// On: the cursor starts at the newest event and nothing is called on the plugin. Off: the
// plugin's background work stops (`restart`), its cursor stays.
TEST_F(PluginRoutes, SwitchingOnAndOff) {
  const std::int64_t newest = scalar<std::int64_t>("SELECT COALESCE(MAX(seq), 0) FROM event");
  auto r = update("kelpo_online", R"({"enabled":true,"extra":1})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"id":"kelpo_online","enabled":true,"connected":false,"online":false,)"
                    R"("pending":null})");
  EXPECT_EQ(plugin_->restarts(), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT last_seq FROM plugin_cursor"), newest);
  EXPECT_EQ(scalar<std::string>("SELECT type FROM event WHERE seq = ?", newest + 1),
            "plugin.updated");

  r = update("kelpo_online", R"({"enabled":false})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r).find("enabled")->as_bool(), false);
  EXPECT_EQ(plugin_->restarts(), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT last_seq FROM plugin_cursor"), newest);
}

TEST_F(PluginRoutes, RefusalsBeforeAnythingChanges) {
  const std::string cashier = sign_in(add_staff("Cas", "cashier", "4444"), "4444");
  const std::string manager = sign_in(add_staff("Max", "manager", "5555"), "5555");
  const struct {
    const char* name;
    Call call;
    int status;
    const char* code;
  } cases[] = {
      {"no session", {.path = "/plugins"}, 401, "staff_session_required"},
      {"cashier", {.path = "/plugins", .session = cashier}, 403, "forbidden"},
      {"manager",
       {.method = Method::patch,
        .path = "/plugins/kelpo_online",
        .body = R"({"enabled":true})",
        .session = manager},
       403,
       "forbidden"},
      {"letter case",
       {.method = Method::patch,
        .path = "/plugins/Kelpo_Online",
        .body = R"({"enabled":true})",
        .session = owner_},
       404,
       "not_found"},
      {"enabled as text",
       {.method = Method::patch,
        .path = "/plugins/kelpo_online",
        .body = R"({"enabled":"yes"})",
        .session = owner_},
       422,
       "invalid_body"},
      {"empty body",
       {.method = Method::patch, .path = "/plugins/kelpo_online", .body = "{}", .session = owner_},
       422,
       "invalid_body"},
      {"unknown plugin connect",
       {.method = Method::post, .path = "/plugins/other/connect", .session = owner_},
       404,
       "not_found"},
      {"connect while off",
       {.method = Method::post, .path = "/plugins/kelpo_online/connect", .session = owner_},
       409,
       "plugin_disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(c.call);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(error_code(r), c.code);
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM plugin"), 0);
  EXPECT_EQ(plugin_->connects(), 0);
}

TEST_F(PluginRoutes, ConnectCancelAndDisconnect) {
  ASSERT_EQ(update("kelpo_online", R"({"enabled":true})").status, 200);
  auto r =
      call({.method = Method::post, .path = "/plugins/kelpo_online/connect", .session = owner_});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"userCode":"KMPR-4721","verifyUrl":"https://example.test/approve",)"
                    R"("expiresAt":1800000600000})");

  r = call({.method = Method::delete_, .path = "/plugins/kelpo_online/connect", .session = owner_});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");

  plugin_->set_status({.connected = true, .online = false, .pending = std::nullopt});
  r = call({.method = Method::post, .path = "/plugins/kelpo_online/disconnect", .session = owner_});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r).find("connected")->as_bool(), false);
  EXPECT_EQ(json(r).find("enabled")->as_bool(), true);
}

// Each kind of plugin failure has its own answer; causes stay off the wire.
TEST_F(PluginRoutes, PluginFailuresAnswerByKind) {
  ASSERT_EQ(update("kelpo_online", R"({"enabled":true})").status, 200);
  const struct {
    PluginError failure;
    int status;
    const char* code;
    const char* message;
  } cases[] = {
      {PluginError::unsupported(), 409, "plugin_unsupported", "This plugin doesn't do that"},
      {PluginError::not_connected(), 409, "plugin_not_connected",
       "This plugin isn't connected to its account"},
      {PluginError::cloud("secret detail"), 502, "plugin_cloud_unreachable",
       "Couldn't reach the plugin's service. Check the internet connection and try again"},
      {PluginError::other("secret detail"), 500, "internal_error",
       "Something went wrong on the hub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    plugin_->fail_connect(c.failure);
    auto r =
        call({.method = Method::post, .path = "/plugins/kelpo_online/connect", .session = owner_});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(error_code(r), c.code);
    EXPECT_EQ(json(r).find("error")->find("message")->as_string(), c.message);
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
  }
  // A failing status fails the whole list.
  plugin_->fail_status(PluginError::not_connected());
  auto r = call({.path = "/plugins", .session = owner_});
  EXPECT_EQ(r.status, 409);
}

// The owner reads the plugin's dead letters newest first and dismisses them one by one; nobody
// else reaches them, and another plugin's are never shown.
TEST_F(PluginRoutes, DeadLettersAreListedAndDismissedByTheOwnerOnly) {
  auto keep = [&](std::string_view plugin, core::DeadLetter letter) {
    auto tx = held_store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(store::dead_letters::keep(*tx, plugin, letter, kT0));
    ASSERT_TRUE(tx->commit());
  };
  keep("kelpo_online", {.id = "m1", .kept_at = 10, .reason = "old", .message = R"({"id":"m1"})"});
  keep("kelpo_online", {.id = "m2", .kept_at = 20, .reason = "new", .message = R"({"id":"m2"})"});
  keep("other", {.id = "m3", .kept_at = 30, .reason = "elsewhere", .message = "{}"});
  const std::string path = "/plugins/kelpo_online/dead-letters";
  // The digests were taken with sha256sum of each message.
  const std::string m1 =
      R"({"id":"m1","keptAt":10,"reason":"old","reasonCode":"","reasonDetails":null,)"
      R"("message":"{\"id\":\"m1\"}","messageLength":11,)"
      R"("messageSha256":"e0245fda66c146957b075a4149d698d33f0a8869b06b598a3a0aef8bf585135e"})";
  const std::string m2 =
      R"({"id":"m2","keptAt":20,"reason":"new","reasonCode":"","reasonDetails":null,)"
      R"("message":"{\"id\":\"m2\"}","messageLength":11,)"
      R"("messageSha256":"4363df5d9cff16c51cd27a52c13ff682ed8109f28387b5824551e1ff29a423ee"})";

  auto r = call({.path = path, .session = owner_});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"letters":[)" + m2 + "," + m1 + R"(],"dropped":0})");

  const std::string manager = sign_in(add_staff("Max", "manager", "5555"), "5555");
  const struct {
    const char* name;
    Call call;
    int status;
  } cases[] = {
      {"manager lists", {.path = path, .session = manager}, 403},
      {"manager dismisses",
       {.method = Method::delete_, .path = path + "/m1", .session = manager},
       403},
      {"unknown plugin", {.path = "/plugins/other/dead-letters", .session = owner_}, 404},
      {"another plugin's letter",
       {.method = Method::delete_, .path = path + "/m3", .session = owner_},
       404},
      {"owner dismisses",
       {.method = Method::delete_, .path = path + "/m1", .session = owner_},
       204},
      {"dismissed already",
       {.method = Method::delete_, .path = path + "/m1", .session = owner_},
       404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.call).status, c.status);
  }
  r = call({.path = path, .session = owner_});
  EXPECT_EQ(r.body, R"({"letters":[)" + m2 + R"(],"dropped":0})");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM plugin_kv WHERE plugin_id = 'other'"), 1);
}

// The listing comes a page at a time: 20 letters unless asked, within 1 to 100, the next page
// after the time and id of the last letter shown.
TEST_F(PluginRoutes, DeadLettersArePagedByTheLastLetterShown) {
  {
    auto tx = held_store().begin();
    ASSERT_TRUE(tx);
    for (int i = 1; i <= 25; ++i) {
      const std::string id = (i < 10 ? "m0" : "m") + std::to_string(i);
      ASSERT_TRUE(store::dead_letters::keep(
          *tx, "kelpo_online", {.id = id, .kept_at = 100 + i, .reason = "r", .message = "{}"},
          kT0));
    }
    // Two letters of one millisecond, the last of which ends the second page below.
    ASSERT_TRUE(store::dead_letters::keep(
        *tx, "kelpo_online", {.id = "m22b", .kept_at = 122, .reason = "r", .message = "{}"}, kT0));
    ASSERT_TRUE(tx->commit());
  }
  auto ids = [&](const std::string& query) {
    auto r =
        call({.path = "/plugins/kelpo_online/dead-letters", .session = owner_, .query = query});
    EXPECT_EQ(r.status, 200) << r.body;
    auto page = core::json::read<core::DeadLetterPage>(r.body);
    EXPECT_TRUE(page) << r.body;
    std::vector<std::string> out;
    for (const auto& l : page.value_or(core::DeadLetterPage{}).letters) out.push_back(l.id);
    return out;
  };
  const struct {
    std::string query;
    std::vector<std::string> first_ids;
    std::size_t count;
  } cases[] = {
      {"", {"m25", "m24"}, 20},
      {"limit=3", {"m25", "m24", "m23"}, 3},
      {"limit=3&before=123&beforeId=m23", {"m22b", "m22", "m21"}, 3},
      {"limit=3&before=122&beforeId=m22b", {"m22", "m21", "m20"}, 3},
      {"limit=3&before=103&beforeId=m03", {"m02", "m01"}, 2},
      {"limit=0", {"m25"}, 1},
      {"limit=-1", {"m25"}, 1},
      {"limit=1000", {"m25", "m24"}, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto got = ids(c.query);
    EXPECT_EQ(got.size(), c.count);
    got.resize(std::min(got.size(), c.first_ids.size()));
    EXPECT_EQ(got, c.first_ids);
  }
  auto r =
      call({.path = "/plugins/kelpo_online/dead-letters", .session = owner_, .query = "limit=two"});
  EXPECT_EQ(r.status, 400);
  EXPECT_THAT(r.body, ::testing::StartsWith("Failed to deserialize query string: limit: "));

  // Past the newest 100 the oldest go, and the listing counts them.
  {
    auto tx = held_store().begin();
    ASSERT_TRUE(tx);
    for (int i = 1; i <= 80; ++i) {
      ASSERT_TRUE(store::dead_letters::keep(*tx, "kelpo_online",
                                            {.id = "n" + std::to_string(1000 + i),
                                             .kept_at = 200 + i,
                                             .reason = "r",
                                             .message = "{}"},
                                            kT0));
    }
    ASSERT_TRUE(tx->commit());
  }
  r = call({.path = "/plugins/kelpo_online/dead-letters", .session = owner_, .query = "limit=1"});
  auto page = core::json::read<core::DeadLetterPage>(r.body);
  ASSERT_TRUE(page) << r.body;
  EXPECT_EQ(page->dropped, 6);
  EXPECT_EQ(ids("limit=100").size(), 100u);
}

}  // namespace
}  // namespace kelpo::hub
