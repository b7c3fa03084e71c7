#include "online/hub_plugin.hpp"

#include <gtest/gtest.h>

#include "core/json/read.hpp"
#include "core/json/writer.hpp"
#include "online/supervisor.hpp"
#include "skip_test.hpp"
#include "store/online/online_order_accept.hpp"
#include "store/online/online_order_intake.hpp"
#include "store/online/plugins.hpp"
#include "store/sale_fixture.hpp"
#include "store/try.hpp"
#include "support.hpp"

// The link as one of the hub's plugins, on a real store file and against the fake service: the
// reports the event log turns into, the periodic turn (scheduled kitchen send, heartbeat) and the
// conversion of failures into the host's errors.
namespace kelpo::online {
namespace {

using namespace std::chrono_literals;
using core::json::Json;
using hub::plugins::PluginError;
using Calls = std::vector<std::string>;
using Texts = std::vector<std::string>;

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;

class HubPluginTest : public store::testing::SaleStoreTest {
 protected:
  void SetUp() override {
    if (!service_.running()) {
      KELPO_SKIP_TEST("python3 or openssl is missing");
    }
    SaleStoreTest::SetUp();
    add_product("soup", 450);
    exec(
        "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
        "('kitchen', 'Kitchen', 1, 1, 1)");
    plugin_ = std::make_unique<HubPlugin>(OnlineSettings{service_.base(), service_.http_options()},
                                          store().handle(), clock_, TokenSealer{});
    auto& shared = *plugin_->shared();
    shared.log = log_.sink();
    shared.menu_pending = false;
    // The live channel is not part of these tests: a session waits until it is cancelled.
    shared.session = [](std::shared_ptr<Shared>, const CloudClient&,
                        const core::online::Link&) -> boost::asio::awaitable<Error> {
      SteadySleeper sleeper;
      co_await sleeper.sleep(std::chrono::hours(1));
      co_return Error::other("session ended");
    };
  }
  void TearDown() override {
    if (plugin_) stop_tasks(*plugin_->shared());
  }

  hub::plugins::PluginCtx ctx() { return {store().handle(), std::string(kPluginId), clock_}; }

  void link() {
    const std::string link_json = R"({"cloudUrl":")" + service_.base() +
                                  R"(","restaurant":{"id":7,"name":"Casa"},)"
                                  R"("channel":"private-hub.7","reverb":{"key":"app-key",)"
                                  R"("host":"127.0.0.1","port":1,"scheme":"https"}})";
    // A token stored as plain text is read as it is.
    store::testing::write(store(), [&](store::db::Connection& c) -> store::StoreResult<void> {
      KELPO_TRY(store::plugins::kv_set(c, kPluginId, "hub_token", "tok-1", kNow));
      return store::plugins::kv_set(c, kPluginId, "link", link_json, kNow);
    });
    // The host ticks only a plugin that is switched on.
    exec("UPDATE plugin SET enabled = 1 WHERE id = 'kelpo_online'");
  }

  void control(const std::string& path, const std::string& body) {
    HttpRequest r;
    r.method = boost::beast::http::verb::post;
    r.url = service_.base() + path;
    r.body = body;
    r.content_type = "application/json";
    ASSERT_TRUE(testing::run(runtime_, plugin_->shared()->http->exchange(r)));
  }

  // "METHOD path body" of every request the service received under `prefix`, in order.
  Calls received(std::string_view prefix = "/api/hub/orders/") {
    HttpRequest r;
    r.url = service_.base() + "/_control/received";
    r.read_body = true;
    auto answer = testing::run(runtime_, plugin_->shared()->http->exchange(r));
    EXPECT_TRUE(answer);
    Calls out;
    if (!answer) return out;
    const auto list = core::json::parse(answer->body);
    EXPECT_TRUE(list);
    if (!list) return out;
    for (const Json& item : list->as_array()) {
      const std::string path = item.find("path")->as_string();
      if (!path.starts_with(prefix)) continue;
      out.push_back(item.find("method")->as_string() + " " + path + " " +
                    item.find("body")->as_string());
    }
    return out;
  }

  store::Event event(std::string type, std::string entity, std::string entity_id,
                     std::string payload = "{}") {
    store::Event e;
    e.type = std::move(type);
    e.entity = std::move(entity);
    e.entity_id = std::move(entity_id);
    e.payload = *core::json::parse(payload);
    return e;
  }

  // A pending pre-order of two soups (9.00), accepted at `at` for `ready_at`; its register
  // order's id.
  std::string accepted(const std::string& id, std::optional<std::int64_t> ready_at,
                       std::int64_t at = kNow - 10 * kMinute) {
    auto order = core::json::read<core::online::IncomingOrder>(
        R"({"id":")" + id +
        R"(","number":5,"customer":{"name":"Ana","phone":"555","email":"a@x"},)"
        R"("lines":[{"productId":"soup","quantity":2,"name":"Soup"}],"totalCents":900})");
    EXPECT_TRUE(order);
    auto tx = store().begin();
    EXPECT_TRUE(online_orders_insert(*tx, *order));
    auto done = store::online_orders::accept(*tx, id, staff_, ready_at, false, at);
    EXPECT_TRUE(done);
    EXPECT_TRUE(tx->commit());
    return done ? done->order_id.value_or("") : "";
  }
  static bool online_orders_insert(store::db::WriteTransaction& tx,
                                   const core::online::IncomingOrder& order) {
    return store::online_orders::insert_incoming(tx, order, kNow).value_or(false);
  }

  testing::FakeService service_;
  core::ManualClock clock_{kNow};
  testing::LogLines log_;
  Runtime runtime_;
  std::unique_ptr<HubPlugin> plugin_;
};

// Each event the service must hear of becomes one report, in log order; the rest, and every
// event of an ordinary register order, report nothing. An unlinked hub reports nothing at all.
TEST_F(HubPluginTest, TheEventLogBecomesTheServicesReports) {
  const std::string order_id = accepted("o1", std::nullopt);
  ASSERT_FALSE(order_id.empty());
  order("walk-in");
  const std::vector<store::Event> events = {
      event("online_order.updated", "online_order", "o1",
            R"({"id":"o1","orderId":"x","readyAt":1800000600000,"status":"accepted"})"),
      event("online_order.updated", "online_order", "o2",
            R"({"id":"o2","reason":"Kitchen closed","status":"rejected"})"),
      event("online_order.updated", "online_order", "o3", R"({"id":"o3","status":"cancelled"})"),
      event("online_order.updated", "online_order", "o3", R"({"id":"o3"})"),
      event("order.sent", "order", order_id),
      event("order.sent", "order", "walk-in"),
      event("kitchen.item_status", "order", order_id),
      event("order.paid", "order", order_id, R"({"sentItemIds":[]})"),
      event("order.paid", "order", order_id, R"({"order":{"status":"paid"}})"),
      event("order.voided", "order", order_id),
      event("order.voided", "order", "walk-in"),
      event("product.availability", "product", "soup"),
  };
  for (const auto& e : events) ASSERT_TRUE(plugin_->on_event(ctx(), e)) << e.type;
  EXPECT_EQ(received(""), Calls{});

  link();
  for (const auto& e : events) ASSERT_TRUE(plugin_->on_event(ctx(), e)) << e.type;
  // The items are not all ready yet; once they are, every item event says "ready" again.
  exec("UPDATE order_item SET kitchen_status = 'ready'");
  ASSERT_TRUE(plugin_->on_event(ctx(), event("kitchen.item_status", "order", order_id)));
  EXPECT_EQ(
      received(),
      (Calls{
          R"(POST /api/hub/orders/o1/accept {"readyAt":1800000600000,"reason":null,"status":"accepted"})",
          R"(POST /api/hub/orders/o2/reject {"readyAt":null,"reason":"Kitchen closed","status":"rejected"})",
          R"(POST /api/hub/orders/o1/status {"status":"preparing"})",
          R"(POST /api/hub/orders/o1/status {"status":"completed"})",
          R"(POST /api/hub/orders/o1/status {"status":"cancelled"})",
          R"(POST /api/hub/orders/o1/status {"status":"ready"})",
      }));
}

// Two kitchen changes committed before either is delivered both read the order as ready: the
// service hears "ready" once, and each later change once.
TEST_F(HubPluginTest, EachStatusChangeReachesTheServiceOnce) {
  const std::string order_id = accepted("o1", std::nullopt);
  ASSERT_FALSE(order_id.empty());
  link();
  exec("UPDATE order_item SET kitchen_status = 'ready'");
  const auto item_status = event("kitchen.item_status", "order", order_id);
  const store::Event events[] = {
      event("order.sent", "order", order_id),
      item_status,
      item_status,
      event("order.paid", "order", order_id, R"({"order":{"status":"paid"}})"),
      event("order.paid", "order", order_id, R"({"order":{"status":"paid"}})"),
  };
  for (const auto& e : events) ASSERT_TRUE(plugin_->on_event(ctx(), e)) << e.type;
  EXPECT_EQ(received(), (Calls{
                            R"(POST /api/hub/orders/o1/status {"status":"preparing"})",
                            R"(POST /api/hub/orders/o1/status {"status":"ready"})",
                            R"(POST /api/hub/orders/o1/status {"status":"completed"})",
                        }));
}

// Two guests' pre-orders go through the kitchen side by side: what one guest last heard never
// keeps the other from hearing the same step.
TEST_F(HubPluginTest, TwoPreOrdersInTheKitchenTogetherEachHearEveryStep) {
  const std::string first = accepted("o1", std::nullopt);
  const std::string second = accepted("o2", std::nullopt);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  link();
  const auto ready = [&](const std::string& order_id) {
    exec("UPDATE order_item SET kitchen_status = 'ready' WHERE order_id = '" + order_id + "'");
    return event("kitchen.item_status", "order", order_id);
  };
  for (const auto& id : {first, second}) {
    ASSERT_TRUE(plugin_->on_event(ctx(), event("order.sent", "order", id)));
  }
  ASSERT_TRUE(plugin_->on_event(ctx(), ready(first)));
  ASSERT_TRUE(plugin_->on_event(ctx(), ready(second)));
  // A late item event of the first order repeats nothing, the second one's payment is heard.
  ASSERT_TRUE(plugin_->on_event(ctx(), event("kitchen.item_status", "order", first)));
  ASSERT_TRUE(plugin_->on_event(
      ctx(), event("order.paid", "order", second, R"({"order":{"status":"paid"}})")));
  EXPECT_EQ(received(), (Calls{
                            R"(POST /api/hub/orders/o1/status {"status":"preparing"})",
                            R"(POST /api/hub/orders/o2/status {"status":"preparing"})",
                            R"(POST /api/hub/orders/o1/status {"status":"ready"})",
                            R"(POST /api/hub/orders/o2/status {"status":"ready"})",
                            R"(POST /api/hub/orders/o2/status {"status":"completed"})",
                        }));
}

// How the service's answers reach the plugin host: settled already is success, a refusal is
// permanent (the host gives up on it after its tries), an unknown hub and a failing service are
// retried.
TEST_F(HubPluginTest, TheServicesAnswersBecomeTheHostsErrors) {
  link();
  // `text` is the host's log line form (with the method); `detail` the failure's own text.
  struct Case {
    int status;
    bool ok;
    PluginError::Kind kind;
    bool permanent;
    std::string text;
    std::string detail;
  };
  const Case cases[] = {
      {204, true, {}, false, "", ""},
      {409, true, {}, false, "", ""},
      {404, true, {}, false, "", ""},
      {422, false, PluginError::Kind::cloud, true,
       "cloud: POST /api/hub/orders/o1/accept answered 422 Unprocessable Entity",
       "/api/hub/orders/o1/accept answered 422 Unprocessable Entity"},
      {429, false, PluginError::Kind::cloud, false,
       "cloud: POST /api/hub/orders/o1/accept answered 429 Too Many Requests",
       "/api/hub/orders/o1/accept answered 429 Too Many Requests"},
      {503, false, PluginError::Kind::cloud, false,
       "cloud: POST /api/hub/orders/o1/accept answered 503 Service Unavailable",
       "/api/hub/orders/o1/accept answered 503 Service Unavailable"},
      {401, false, PluginError::Kind::not_connected, false, "not connected", ""},
  };
  const auto accept =
      event("online_order.updated", "online_order", "o1", R"({"status":"accepted"})");
  for (const auto& c : cases) {
    control("/_control/order_answer", R"({"status":)" + std::to_string(c.status) + "}");
    auto done = plugin_->on_event(ctx(), accept);
    ASSERT_EQ(done.has_value(), c.ok) << c.status;
    if (c.ok) continue;
    EXPECT_EQ(done.error().kind(), c.kind) << c.status;
    EXPECT_EQ(done.error().is_permanent(), c.permanent) << c.status;
    EXPECT_EQ(done.error().text(), c.text);
    EXPECT_EQ(done.error().detail(), c.detail);
  }
  EXPECT_EQ(log_.count_starting("kelpo online: order o1 was already settled in the cloud"), 2);

  // No answer at all names the call too.
  control("/_control/hold", R"(["/api/hub/orders/o1/accept"])");
  auto held = plugin_->on_event(ctx(), accept);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().text(), "cloud: POST /api/hub/orders/o1/accept: the request timed out");
  EXPECT_EQ(held.error().detail(), "/api/hub/orders/o1/accept: the request timed out");
}

// The periodic turn sends what the kitchen must start within the minute (each once, in kitchen
// time order), then beats with the live channel's state; without a link it still sends.
TEST_F(HubPluginTest, TheTurnSendsDuePreOrdersAndBeats) {
  // Kitchen time = ready time - 20 minutes.
  const std::string later = accepted("later", kNow + 21 * kMinute + 1);
  const std::string edge = accepted("edge", kNow + 21 * kMinute);
  const std::string first = accepted("first", kNow + 20 * kMinute - 5);
  const auto seq = last_seq();
  ASSERT_TRUE(plugin_->tick(ctx()));
  EXPECT_EQ(events_after(seq), (Texts{"order.sent:" + first, "order.sent:" + edge}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM plugin_kelpo_online_order WHERE kitchen_sent_at = " +
                  std::to_string(kNow)),
            2);
  EXPECT_EQ(received("/api/hub/heartbeat"), Calls{});

  link();
  clock_.advance(1);
  ASSERT_TRUE(plugin_->tick(ctx()));
  EXPECT_EQ(events_after(seq),
            (Texts{"order.sent:" + first, "order.sent:" + edge, "order.sent:" + later}));
  ASSERT_TRUE(plugin_->tick(ctx()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'order.sent'"), 3);
  EXPECT_EQ(received("/api/hub/heartbeat"), (Calls{R"(POST /api/hub/heartbeat {"online":false})",
                                                   R"(POST /api/hub/heartbeat {"online":false})"}));
}

// A tick pass that began before a switch-off committed runs its turn after the switch-off's
// restart stopped the link's tasks: the turn must not start them again (the plugin would stay
// online, switched off, with nothing left to stop it).
TEST_F(HubPluginTest, ATurnAfterASwitchOffStartsNothing) {
  link();
  exec("UPDATE plugin SET enabled = 0 WHERE id = 'kelpo_online'");
  auto supervising = [&] {
    auto& shared = *plugin_->shared();
    std::lock_guard lock(shared.supervisor_lock);
    return shared.supervisor.has_value();
  };
  ASSERT_TRUE(plugin_->tick(ctx()));
  EXPECT_FALSE(supervising());
  EXPECT_EQ(received("/api/hub/heartbeat"), Calls{});

  exec("UPDATE plugin SET enabled = 1");
  ASSERT_TRUE(plugin_->tick(ctx()));
  EXPECT_TRUE(supervising());
  EXPECT_EQ(received("/api/hub/heartbeat").size(), 1u);
}

// A heartbeat that fails at every turn (ticks 30 s apart on the host's clock) is not a line per
// turn: its first failure, one summary a minute, and its recovery.
TEST_F(HubPluginTest, AFailingHeartbeatIsLoggedFirstThenOnceAMinuteThenItsRecovery) {
  link();
  control("/_control/heartbeat_answer", R"({"status":503})");
  for (int turn = 0; turn < 10; ++turn) {
    ASSERT_TRUE(plugin_->tick(ctx()));
    clock_.advance(30'000);
  }
  control("/_control/heartbeat_answer", R"({"status":204})");
  ASSERT_TRUE(plugin_->tick(ctx()));
  ASSERT_TRUE(plugin_->tick(ctx()));
  EXPECT_EQ(received("/api/hub/heartbeat").size(), 12u);
  Texts beats;
  for (const auto& line : log_.lines()) {
    if (line.starts_with("kelpo online: heartbeat")) beats.push_back(line);
  }
  // Failures at 0 s (written), 30, 60 (a summary), 90, 120 (a summary), ... 240 (a summary), 270.
  const std::string failed = "cloud: POST /api/hub/heartbeat answered 503 Service Unavailable";
  const std::string summary = "kelpo online: heartbeat still failing: 2 more failures, the last: ";
  EXPECT_EQ(beats, (Texts{"kelpo online: heartbeat: " + failed, summary + failed, summary + failed,
                          summary + failed, summary + failed,
                          "kelpo online: heartbeat recovered after 10 failures"}));
}

// The menu upload the turn retries rolls up as the heartbeat does, and its failure does not
// fail the tick (which the host would log at every turn).
TEST_F(HubPluginTest, AFailingMenuUploadIsLoggedFirstThenOnceAMinuteThenItsRecovery) {
  exec(
      "INSERT INTO location (id, name, currency, currency_digits, timezone, locale,"
      " tax_inclusive, created_at) VALUES ('loc', 'Casa', 'MXN', 2, 'UTC', 'es-MX', 1, 1)");
  link();
  control("/_control/menu_answer", R"({"status":503})");
  for (int turn = 0; turn < 10; ++turn) {
    plugin_->shared()->menu_pending = true;
    ASSERT_TRUE(plugin_->tick(ctx()));
    clock_.advance(30'000);
  }
  control("/_control/menu_answer", R"({"status":204})");
  plugin_->shared()->menu_pending = true;
  ASSERT_TRUE(plugin_->tick(ctx()));
  ASSERT_TRUE(plugin_->tick(ctx()));
  EXPECT_EQ(received("/api/hub/menu").size(), 11u);
  Texts uploads;
  for (const auto& line : log_.lines()) {
    if (line.starts_with("kelpo online: menu upload")) uploads.push_back(line);
  }
  const std::string failed = "cloud: PUT /api/hub/menu answered 503 Service Unavailable";
  const std::string summary =
      "kelpo online: menu upload still failing: 2 more failures, the last: ";
  EXPECT_EQ(uploads, (Texts{"kelpo online: menu upload: " + failed, summary + failed,
                            summary + failed, summary + failed, summary + failed,
                            "kelpo online: menu upload recovered after 10 failures"}));
}

}  // namespace
}  // namespace kelpo::online
