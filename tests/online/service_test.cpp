#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/role/token_seal.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/json/writer.hpp"
#include "online/inbox.hpp"
#include "online/link_store.hpp"
#include "online/menu_sync.hpp"
#include "online/plugin.hpp"
#include "online/plugin_error_map.hpp"
#include "online/supervisor.hpp"
#include "skip_test.hpp"
#include "store/direct_rows.hpp"
#include "store/store.hpp"
#include "support.hpp"

// The link against the fake service on loopback (HTTPS with a certificate made for the test).
namespace kelpo::online {
namespace {

using namespace std::chrono_literals;
using core::json::Json;
using testing::FakePreOrders;
using testing::LogLines;
using testing::MemoryKeyValues;

struct Received {
  std::string method, path, authorization, accept, content_type, user_agent, body, body_hex;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!service_.running()) {
      KELPO_SKIP_TEST("python3 or openssl is missing");
    }
    shared_->http = std::make_shared<HttpClient>(service_.http_options());
    shared_->executor = runtime_.executor();
    shared_->kv = kv_;
    shared_->log = log_.sink();
    shared_->clock = &clock_;
    shared_->pre_orders = pre_orders_;
    const app::role::TokenSeal seal(service_.folder() / "keys" / "device-key");
    shared_->sealer.seal = [seal](const std::string& t) { return seal.seal(t); };
    shared_->sealer.open = [seal](const std::string& t) { return seal.open(t); };
  }
  void TearDown() override { stop_tasks(*shared_); }

  std::vector<Received> received() {
    CloudClient control(shared_->http, service_.base(), std::nullopt);
    HttpRequest r;
    r.url = service_.base() + "/_control/received";
    r.read_body = true;
    auto answer = testing::run(runtime_, shared_->http->exchange(r));
    EXPECT_TRUE(answer);
    std::vector<Received> out;
    if (!answer) return out;
    auto list = core::json::parse(answer->body);
    for (const Json& item : list->as_array()) {
      auto text = [&](const char* name) {
        const Json* v = item.find(name);
        return v != nullptr && v->is_string() ? v->as_string() : std::string();
      };
      out.push_back({text("method"), text("path"), text("authorization"), text("accept"),
                     text("contentType"), text("userAgent"), text("body"), text("bodyHex")});
    }
    return out;
  }

  std::vector<Received> received_at(std::string_view prefix) {
    std::vector<Received> out;
    for (auto& r : received()) {
      if (r.path.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }

  CloudClient linked_client() const { return shared_->client(service_.base(), "tok-1"); }

  void control(const std::string& path, const std::string& body) {
    HttpRequest r;
    r.method = boost::beast::http::verb::post;
    r.url = service_.base() + path;
    r.body = body;
    r.content_type = "application/json";
    ASSERT_TRUE(testing::run(runtime_, shared_->http->exchange(r)));
  }

  testing::FakeService service_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<MemoryKeyValues> kv_ = std::make_shared<MemoryKeyValues>();
  std::shared_ptr<FakePreOrders> pre_orders_ = std::make_shared<FakePreOrders>();
  core::ManualClock clock_{1'700'000'000'000};
  LogLines log_;
  // Last, so that its thread stops before anything its tasks use goes away.
  Runtime runtime_;
};

TEST_F(ServiceTest, ADeviceCodeIsPolledUntilTheGrantAndTheLinkIsStoredSealed) {
  kv_->put("photos_sent", R"({"p":1})");
  OnlinePlugin plugin(service_.base() + "//", shared_);
  auto shown = testing::run(runtime_, plugin.connect());
  ASSERT_TRUE(shown) << shown.error().text();
  EXPECT_EQ(*shown,
            (PendingConnect{"ABCD-EFGH", "https://service.test/verify", 1'700'000'060'000}));
  auto status = plugin.status();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->connected);
  EXPECT_EQ(status->pending, *shown);

  // interval 0 polls every second: pending, then the grant. The poller deletes `photos_sent`
  // only after it has stored the link, so the wait is for both.
  const auto approved = [&] {
    const auto now = kv_->rows();
    return now.contains("link") && !now.contains("photos_sent");
  };
  for (int i = 0; i < 100 && !approved(); ++i) std::this_thread::sleep_for(50ms);
  const auto rows = kv_->rows();
  ASSERT_TRUE(rows.contains("link"));
  auto link = core::json::read<core::online::Link>(rows.at("link"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->cloud_url, service_.base());
  EXPECT_EQ(link->restaurant, (core::online::Restaurant{7, "Casa"}));
  EXPECT_EQ(link->channel, "private-hub.7");
  EXPECT_TRUE(rows.at("hub_token").starts_with("sealed:"));
  EXPECT_EQ(rows.at("hub_token").find("tok-1"), std::string::npos);
  EXPECT_FALSE(rows.contains("photos_sent"));
  auto stored = read_link(*shared_);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->token, "tok-1");

  const auto starts = received_at("/api/hub/connect");
  ASSERT_GE(starts.size(), 3u);
  EXPECT_EQ(starts[0].path, "/api/hub/connect");
  EXPECT_EQ(starts[0].body, R"({"restaurantName":null})");
  EXPECT_EQ(starts[0].user_agent, "kelpo/0.1.4");
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i].path, "/api/hub/connect/token");
    EXPECT_EQ(starts[i].body, R"({"deviceCode":"dev-1"})");
  }
  for (const auto& r : starts) EXPECT_EQ(r.authorization, "") << r.path;

  status = plugin.status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->connected);
  EXPECT_EQ(status->pending, std::nullopt);
  EXPECT_EQ(log_.count_starting("kelpo online: waiting for approval"), 0);
}

// Switching the plugin off tells the service that the hub is offline. A service that takes that
// heartbeat and never answers holds the switch-off only until the 3 s bound has passed on the
// link's clock (requests themselves are given an hour here, so nothing else can end the wait).
TEST_F(ServiceTest, SwitchingOffSaysOfflineAndWaitsForASilentServiceOnlyUntilTheBound) {
  HttpOptions patient = service_.http_options();
  patient.limit = 1h;
  shared_->http = std::make_shared<HttpClient>(patient);
  auto bound = std::make_shared<testing::GatedSleeper>();
  shared_->heartbeat_bound = bound;
  const core::online::Link link{
      service_.base(), {7, "Casa"}, "private-hub.7", {"k", "127.0.0.1", 6001, "https"}};
  kv_->put("link", core::json::write(link));
  kv_->put("hub_token", "tok-1");
  control("/_control/hold", R"(["/api/hub/heartbeat"])");
  shared_->online = true;
  OnlinePlugin plugin(service_.base(), shared_);

  auto switched_off =
      boost::asio::co_spawn(runtime_.executor(), plugin.restart(), boost::asio::use_future);
  std::vector<Received> beats;
  for (int i = 0; i < 200 && (beats.empty() || bound->sleeps().empty()); ++i) {
    std::this_thread::sleep_for(50ms);
    beats = received_at("/api/hub/heartbeat");
  }
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_EQ(beats[0].method, "POST");
  EXPECT_EQ(beats[0].body, R"({"online":false})");
  EXPECT_EQ(beats[0].authorization, "Bearer tok-1");
  EXPECT_EQ(bound->sleeps(), std::vector<std::chrono::milliseconds>{3s});
  EXPECT_FALSE(shared_->online.load());
  EXPECT_EQ(switched_off.wait_for(0s), std::future_status::timeout)
      << "neither an answer nor the end of the bound came";

  bound->open();
  ASSERT_EQ(switched_off.wait_for(60s), std::future_status::ready)
      << "the heartbeat was not abandoned when the bound passed";
  switched_off.get();
  EXPECT_TRUE(kv_->rows().contains("link"));
  EXPECT_EQ(received_at("/api/hub/heartbeat").size(), 1u);
}

TEST_F(ServiceTest, TheTokenNeverFollowsARedirect) {
  const auto client = shared_->client(service_.base() + "/redirect", "tok-1");
  auto beat = testing::run(runtime_, client.heartbeat(true));
  ASSERT_FALSE(beat);
  // The failure names the call by its path; log lines add the method.
  EXPECT_EQ(beat.error().text(), "cloud: /redirect/api/hub/heartbeat answered 302 Found");
  EXPECT_EQ(beat.error().log_text(), "cloud: POST /redirect/api/hub/heartbeat answered 302 Found");
  const auto all = received();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].path, "/redirect/api/hub/heartbeat");
}

TEST_F(ServiceTest, RequestsCarryTheirHeadersAndEncodedIds) {
  const auto client = linked_client();
  ASSERT_TRUE(testing::run(runtime_, client.ack("a/b c")));
  const std::vector<std::uint8_t> jpeg{0xff, 0xd8, 0xff, 0xd9};
  ASSERT_TRUE(testing::run(runtime_, client.put_photo("p/1", -3, "image/jpeg", jpeg)));
  ASSERT_TRUE(testing::run(runtime_, client.heartbeat(false)));
  const auto all = received();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].method, "POST");
  EXPECT_EQ(all[0].path, "/api/hub/inbox/a%2Fb%20c/ack");
  EXPECT_EQ(all[0].body, "");
  EXPECT_EQ(all[1].method, "PUT");
  EXPECT_EQ(all[1].path, "/api/hub/photos/p%2F1?version=-3");
  EXPECT_EQ(all[1].content_type, "image/jpeg");
  EXPECT_EQ(all[1].body_hex, "ffd8ffd9");
  EXPECT_EQ(all[2].body, R"({"online":false})");
  EXPECT_EQ(all[2].content_type, "application/json");
  for (const auto& r : all) {
    EXPECT_EQ(r.authorization, "Bearer tok-1");
    EXPECT_EQ(r.accept, "application/json");
  }

  auto stranger = testing::run(runtime_, shared_->client(service_.base(), "other").inbox());
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().kind, Error::Kind::not_connected);
  EXPECT_EQ(stranger.error().text(), "not connected");
  // A cleartext service address off loopback is refused before anything is sent, with the reason
  // that applies: the token for a call that carries it, the encrypted-only rule for one that
  // does not.
  const auto cleartext = shared_->client("http://192.0.2.1", "tok-1");
  auto plain = testing::run(runtime_, cleartext.heartbeat(true));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, Error::Kind::address_refused);
  EXPECT_EQ(plain.error().text(),
            "address refused: the address http://192.0.2.1/api/hub/heartbeat is not https; the "
            "hub token only travels encrypted");
  EXPECT_EQ(to_plugin_error(plain.error()).kind(),
            hub::plugins::PluginError::Kind::address_refused);
  struct Tokenless {
    std::string path;
    Error error;
  };
  const std::vector<Tokenless> tokenless = {
      {"/api/hub/connect", testing::run(runtime_, cleartext.connect("Casa")).error()},
      {"/api/hub/connect/token", testing::run(runtime_, cleartext.poll_token("dc-1")).error()},
  };
  for (const auto& [path, error] : tokenless) {
    EXPECT_EQ(error.kind, Error::Kind::address_refused) << path;
    EXPECT_EQ(error.text(), "address refused: the address http://192.0.2.1" + path +
                                " is not https; the hub calls the service only encrypted")
        << path;
  }
  EXPECT_EQ(received().size(), 4u);
}

TEST_F(ServiceTest, InboxMessagesAreHandledDeadLetteredOrLeft) {
  const auto client = linked_client();
  auto handle = [&](const std::string& text) {
    return testing::run(runtime_, handle_message(shared_, client, text));
  };
  kv_->put("photos_sent", R"({"p":1})");
  shared_->menu_pending = false;
  const std::string order =
      R"({"id":"o1","number":42,"customer":{"name":"Ana","phone":"1","email":"a@x"},)"
      R"("lines":[],"totalCents":500})";

  // A readable pre-order, a cancellation without an id, a menu request: handled, acknowledged.
  EXPECT_TRUE(handle(R"({"id":"m1","type":"order.placed","payload":{"order":)" + order + "}}"));
  EXPECT_TRUE(handle(R"({"id":"m2","type":"order.cancelled","payload":{"orderId":5}})"));
  EXPECT_TRUE(handle(R"({"id":"m3","type":"menu.resync"})"));
  // A known type whose content cannot be read: kept, logged, acknowledged.
  EXPECT_TRUE(handle(R"({"id":"m4","type":"order.placed","payload":{"order":{"id":"o2"}}})"));
  // Sent again (its acknowledgement was lost): acknowledged again, not reported twice.
  EXPECT_TRUE(handle(R"({"id":"m4","type":"order.placed","payload":{"order":{"id":"o2"}}})"));
  // An unknown type (letter case counts): left in the inbox.
  EXPECT_TRUE(handle(R"({"id":"m5","type":"Order.placed","payload":{}})"));
  // An id without a readable type: kept with its text as it came, acknowledged. Without a text
  // id nothing can be acknowledged: logged only.
  const std::string typeless = R"({ "id" : "m7",  "type":7, "payload":{"b":1,"a":1e2}})";
  EXPECT_TRUE(handle(typeless));
  EXPECT_TRUE(handle(R"({"type":"order.placed"})"));
  EXPECT_TRUE(handle("not json"));
  // A failure that may pass: returned, not acknowledged.
  pre_orders_->failing = true;
  auto failed = handle(R"({"id":"m6","type":"order.placed","payload":{"order":)" + order + "}}");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "database is locked");

  EXPECT_EQ(pre_orders_->placed(), std::vector<std::string>{"o1"});
  EXPECT_EQ(pre_orders_->cancelled(), std::vector<std::string>{""});
  EXPECT_TRUE(shared_->menu_pending.load());
  const auto rows = kv_->rows();
  EXPECT_FALSE(rows.contains("photos_sent"));
  ASSERT_TRUE(rows.contains("dead_letter/m4"));
  auto kept = core::json::read<core::DeadLetter>(rows.at("dead_letter/m4"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->id, "m4");
  EXPECT_EQ(kept->kept_at, 1'700'000'000'000);
  EXPECT_EQ(kept->message, R"({"id":"m4","type":"order.placed","payload":{"order":{"id":"o2"}}})");
  EXPECT_EQ(kept->reason, "unreadable order: number is missing");
  ASSERT_TRUE(rows.contains("dead_letter/m7"));
  auto untyped = core::json::read<core::DeadLetter>(rows.at("dead_letter/m7"));
  ASSERT_TRUE(untyped);
  EXPECT_EQ(untyped->message, typeless);
  EXPECT_EQ(untyped->reason, "unreadable message: type is not text");

  std::vector<std::string> acked;
  for (const auto& r : received_at("/api/hub/inbox/")) acked.push_back(r.path);
  EXPECT_EQ(acked, (std::vector<std::string>{"/api/hub/inbox/m1/ack", "/api/hub/inbox/m2/ack",
                                             "/api/hub/inbox/m3/ack", "/api/hub/inbox/m4/ack",
                                             "/api/hub/inbox/m4/ack", "/api/hub/inbox/m7/ack"}));
  EXPECT_EQ(log_.count_starting("kelpo online: no handler for Order.placed; left in the inbox"), 1);
  // The unreadable messages (m4, m7 and the two without an id) are told by the first alone
  // within the minute, and once a message reads again, by how many there were.
  pre_orders_->failing = false;
  EXPECT_TRUE(handle(R"({"id":"m8","type":"order.cancelled","payload":{"orderId":"o1"}})"));
  std::vector<std::string> told;
  for (const auto& line : log_.lines()) {
    if (line.starts_with("kelpo online: inbox")) told.push_back(line);
  }
  EXPECT_EQ(told, (std::vector<std::string>{
                      "kelpo online: inbox: message m4 (order.placed) cannot be read and is kept "
                      "as a dead letter: unreadable order: number is missing",
                      "kelpo online: inbox recovered after 4 failures"}));
}

// A member given twice fails at every level, though a reader that keeps the last one would have
// acted on it: each such message is kept as a dead letter whose reason names the field, nothing
// is stored, cancelled or forgotten, and it is acknowledged. An id given twice over names no one
// message: it is kept under both and acknowledged under neither, since the first may be a real
// pending pre-order's message the hub never read.
TEST_F(ServiceTest, AMemberGivenTwiceAtAnyLevelMakesADeadLetter) {
  const auto client = linked_client();
  kv_->put("photos_sent", R"({"p":1})");
  const auto placed = [](const std::string& id, const std::string& order_members,
                         const std::string& customer, const std::string& line) {
    return R"({"id":")" + id + R"(","type":"order.placed","payload":{"order":{"id":"o-)" + id +
           R"(",)" + order_members + R"("number":1,"customer":{"name":"Ana","phone":"1",)" +
           customer + R"("email":"a@x"},"lines":[{"productId":"p",)" + line +
           R"("quantity":1}],"totalCents":500}}})";
  };
  struct Case {
    std::string kept_as, text, reason;
    bool acknowledged = true;
  };
  const Case cases[] = {
      {"dup-type", R"({"id":"dup-type","type":"order.placed","type":"menu.resync","payload":{}})",
       "unreadable message: type is given twice"},
      {"dup-id, web-p-message", R"({"id":"dup-id","type":"menu.resync","id":"web-p-message"})",
       "unreadable message: id is given twice", false},
      {"same-id", R"({"id":"same-id","type":"menu.resync","id":"same-id"})",
       "unreadable message: id is given twice"},
      {"order-id", placed("order-id", R"("id":"o-second",)", "", ""),
       "unreadable order: id is given twice"},
      {"total", placed("total", R"("totalCents":1,)", "", ""),
       "unreadable order: totalCents is given twice"},
      {"email", placed("email", "", R"("email":"b@x",)", ""),
       "unreadable order: customer.email is given twice"},
      {"quantity", placed("quantity", "", "", R"("quantity":9,)"),
       "unreadable order: lines[0].quantity is given twice"},
      {"cancel",
       R"({"id":"cancel","type":"order.cancelled","payload":{"orderId":"nope","orderId":"web-p"}})",
       "unreadable message: payload.orderId is given twice"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::run(runtime_, handle_message(shared_, client, c.text))) << c.kept_as;
  }
  EXPECT_EQ(pre_orders_->placed(), std::vector<std::string>{});
  EXPECT_EQ(pre_orders_->cancelled(), std::vector<std::string>{});
  const auto rows = kv_->rows();
  EXPECT_TRUE(rows.contains("photos_sent")) << "no menu resync was acted on";
  std::vector<std::string> expected_acks;
  for (const auto& c : cases) {
    if (c.acknowledged) expected_acks.push_back("/api/hub/inbox/" + c.kept_as + "/ack");
    ASSERT_TRUE(rows.contains("dead_letter/" + c.kept_as)) << c.kept_as;
    auto kept = core::json::read<core::DeadLetter>(rows.at("dead_letter/" + c.kept_as));
    ASSERT_TRUE(kept) << c.kept_as;
    EXPECT_EQ(kept->reason, c.reason) << c.kept_as;
    EXPECT_EQ(kept->reason_code, "given_twice") << c.kept_as;
    EXPECT_EQ(kept->message, c.text) << c.kept_as;
  }
  EXPECT_FALSE(rows.contains("dead_letter/dup-id"));
  EXPECT_FALSE(rows.contains("dead_letter/web-p-message"));
  std::vector<std::string> acked;
  for (const auto& r : received_at("/api/hub/inbox/")) acked.push_back(r.path);
  EXPECT_EQ(acked, expected_acks);
}

// Each reason names the member at fault, as the service writes it, with a code and its details
// for the office screen's words; the English text is what the log and an older screen show.
TEST_F(ServiceTest, AReasonNamesTheMemberAndCarriesACode) {
  const auto client = linked_client();
  const auto placed = [](const std::string& id, const std::string& line, const std::string& total) {
    return R"({"id":")" + id +
           R"(","type":"order.placed","payload":{"order":{"id":"o","number":1,)"
           R"("customer":{"name":"Ana","phone":"1","email":"a@x"},"lines":[)" +
           line + R"(],"totalCents":)" + total + "}}}";
  };
  struct Case {
    std::string id, text, reason, code, details;
  };
  const Case cases[] = {
      {"qty-text", placed("qty-text", R"({"productId":"p","quantity":"2"})", "500"),
       "unreadable order: lines[0].quantity is not a whole number within range",
       "not_a_whole_number", R"({"field":"lines[0].quantity","subject":"order"})"},
      {"qty-fraction", placed("qty-fraction", R"({"productId":"p","quantity":2.5})", "500"),
       "unreadable order: lines[0].quantity is not a whole number within range",
       "not_a_whole_number", R"({"field":"lines[0].quantity","subject":"order"})"},
      {"product", placed("product", R"({"productId":5,"quantity":1})", "500"),
       "unreadable order: lines[0].productId is not text", "not_text",
       R"({"field":"lines[0].productId","subject":"order"})"},
      {"no-product", placed("no-product", R"({"quantity":1})", "500"),
       "unreadable order: lines[0].productId is missing", "missing",
       R"({"field":"lines[0].productId","subject":"order"})"},
      {"no-order", R"({"id":"no-order","type":"order.placed","payload":{}})",
       "unreadable order: the order is missing", "missing", R"({"field":"","subject":"order"})"},
      {"negative", placed("negative", R"({"productId":"p","quantity":1})", "-5"),
       "unreadable order: the total -5 is negative", "negative_total",
       R"({"subject":"order","total":-5})"},
      {"zero-qty",
       placed("zero-qty", R"({"productId":"p","quantity":1},{"productId":"q","quantity":0})", "5"),
       "unreadable order: line 2 has the quantity 0", "line_quantity",
       R"({"line":2,"quantity":0,"subject":"order"})"},
      {"no-type", R"({"id":"no-type","type":7})", "unreadable message: type is not text",
       "not_text", R"({"field":"type","subject":"message"})"},
      // Valid JSON, though no double holds the number: kept and acknowledged like any other.
      {"huge", R"({"id":"huge","type":"order.placed","payload":{"order":{"totalCents":1e400}}})",
       "unreadable message: payload holds a number too large to read", "number_too_large",
       R"({"field":"payload","subject":"message"})"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::run(runtime_, handle_message(shared_, client, c.text))) << c.id;
  }
  EXPECT_EQ(pre_orders_->placed(), std::vector<std::string>{});
  const auto rows = kv_->rows();
  std::vector<std::string> expected_acks;
  for (const auto& c : cases) {
    expected_acks.push_back("/api/hub/inbox/" + c.id + "/ack");
    ASSERT_TRUE(rows.contains("dead_letter/" + c.id)) << c.id;
    auto kept = core::json::read<core::DeadLetter>(rows.at("dead_letter/" + c.id));
    ASSERT_TRUE(kept) << c.id;
    EXPECT_EQ(kept->reason, c.reason) << c.id;
    EXPECT_EQ(kept->reason_code, c.code) << c.id;
    EXPECT_EQ(core::json::to_compact(kept->reason_details), c.details) << c.id;
    EXPECT_EQ(kept->message, c.text) << c.id;
  }
  std::vector<std::string> acked;
  for (const auto& r : received_at("/api/hub/inbox/")) acked.push_back(r.path);
  EXPECT_EQ(acked, expected_acks);
}

// A burst of unreadable messages in the inbox does not hold back the pre-order listed after it:
// the pre-order is stored and acknowledged first, then the burst is kept in one write per
// hundred and every message of it acknowledged once.
TEST_F(ServiceTest, ABurstOfUnreadableMessagesKeepsNoPreOrderWaiting) {
  const auto client = linked_client();
  std::vector<core::json::RawJson> inbox;
  std::set<std::string> burst;
  for (int i = 0; i < 250; ++i) {
    const std::string id = "bad-" + std::to_string(i);
    inbox.push_back({R"({"id":")" + id + R"(","type":"order.placed","payload":{}})"});
    burst.insert("/api/hub/inbox/" + id + "/ack");
  }
  inbox.push_back({R"({"id":"good","type":"order.placed","payload":{"order":{"id":"o-good",)"
                   R"("number":1,"customer":{"name":"Ana","phone":"1","email":"a@x"},)"
                   R"("lines":[],"totalCents":500}}})"});
  ASSERT_TRUE(testing::run(runtime_, handle_inbox(shared_, client, std::move(inbox))));
  EXPECT_EQ(pre_orders_->placed(), std::vector<std::string>{"o-good"});
  std::vector<std::string> acked;
  for (const auto& r : received_at("/api/hub/inbox/")) acked.push_back(r.path);
  ASSERT_EQ(acked.size(), 251u);
  EXPECT_EQ(acked.front(), "/api/hub/inbox/good/ack");
  EXPECT_EQ(std::set<std::string>(acked.begin() + 1, acked.end()), burst);
  EXPECT_EQ(kv_->dead_letter_writes(), 3);
  // The burst is told in one line, not 250.
  EXPECT_EQ(log_.count_starting("kelpo online: inbox"), 1);
}

// A pre-order whose money cannot be true is never taken in: kept as a dead letter with its
// reason and its text byte for byte, and acknowledged. A total too large for the hub's integers
// is kept as the service wrote it, not as a rounded number.
TEST_F(ServiceTest, APreOrderWithImpossibleMoneyIsKeptAsItCame) {
  const auto client = linked_client();
  const auto placed = [](const std::string& id, const std::string& lines,
                         const std::string& total) {
    return R"({"type":"order.placed","id":")" + id + R"(","payload":{"order":{"id":"o-)" + id +
           R"(","number":1,"customer":{"name":"Ana","phone":"1","email":"a@x"},"lines":)" + lines +
           R"(,"totalCents":)" + total + "}}}";
  };
  const std::string one = R"([{"productId":"p","quantity":1}])";
  struct Case {
    std::string id, lines, total, reason;
  };
  const Case cases[] = {
      {"neg-total", one, "-1200", "unreadable order: the total -1200 is negative"},
      {"zero-qty", R"([{"productId":"p","quantity":1},{"productId":"q","quantity":0}])", "900",
       "unreadable order: line 2 has the quantity 0"},
      {"neg-qty", R"([{"productId":"p","quantity":-2}])", "900",
       "unreadable order: line 1 has the quantity -2"},
      {"huge", one, "99999999999999999999",
       "unreadable order: totalCents is not a whole number within range"},
      {"fraction", one, "12.5", "unreadable order: totalCents is not a whole number within range"},
      {"text-total", one, R"("900")",
       "unreadable order: totalCents is not a whole number within range"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(
        testing::run(runtime_, handle_message(shared_, client, placed(c.id, c.lines, c.total))))
        << c.id;
  }
  // Money a guest can pay is taken in, a free pre-order included.
  ASSERT_TRUE(testing::run(runtime_, handle_message(shared_, client, placed("free", one, "0"))));
  EXPECT_EQ(pre_orders_->placed(), std::vector<std::string>{"o-free"});

  const auto rows = kv_->rows();
  for (const auto& c : cases) {
    ASSERT_TRUE(rows.contains("dead_letter/" + c.id)) << c.id;
    auto kept = core::json::read<core::DeadLetter>(rows.at("dead_letter/" + c.id));
    ASSERT_TRUE(kept) << c.id;
    EXPECT_EQ(kept->message, placed(c.id, c.lines, c.total)) << c.id;
    EXPECT_TRUE(kept->reason.starts_with(c.reason)) << c.id << " gave " << kept->reason;
  }
  std::vector<std::string> acked;
  for (const auto& r : received_at("/api/hub/inbox/")) acked.push_back(r.path);
  EXPECT_EQ(acked,
            (std::vector<std::string>{"/api/hub/inbox/neg-total/ack", "/api/hub/inbox/zero-qty/ack",
                                      "/api/hub/inbox/neg-qty/ack", "/api/hub/inbox/huge/ack",
                                      "/api/hub/inbox/fraction/ack",
                                      "/api/hub/inbox/text-total/ack", "/api/hub/inbox/free/ack"}));
}

class MenuUploadTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = store::Store::open(service_.folder() / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    shared_->store.emplace(std::move(*opened));
    using store::testing::exec;
    const auto& db = *shared_->store;
    exec(db,
         "INSERT INTO location (id, name, currency, currency_digits, timezone, locale,"
         " tax_inclusive, created_at) VALUES ('loc', 'Casa', 'MXN', 2, 'UTC', 'es-MX', 1, 1)");
    exec(db,
         "INSERT INTO category (id, name, color, sort, created_at) VALUES"
         " ('c1', 'Tacos', '#aa0000', 1, 1)");
    for (const char* id : {"p1", "p2"}) {
      exec(db,
           "INSERT INTO product (id, category_id, name, price_cents, sort, created_at, updated_at,"
           " photo_version) VALUES (?1, 'c1', ?1, 2500, 1, 1, 1, 5000)",
           std::string(id));
      exec(db,
           "INSERT INTO product_photo (product_id, content_type, data, width, height, updated_at)"
           " VALUES (?1, 'image/jpeg', X'FFD8FFD9', 4, 2, 1)",
           std::string(id));
    }
    const core::online::Link link{
        service_.base(), {7, "Casa"}, "private-hub.7", {"k", "127.0.0.1", 6001, "https"}};
    kv_->put("link", core::json::write(link));
    kv_->put("hub_token", "tok-1");  // stored as plain text: read as it is
  }

  std::expected<void, Error> sync() {
    shared_->menu_pending = true;
    return testing::run(runtime_, sync_menu_if_pending(shared_));
  }
};

TEST_F(MenuUploadTest, EachPhotoIsUploadedOnceAndDeletedWhenItLeavesTheMenu) {
  ASSERT_TRUE(sync());
  auto first = received();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].method, "PUT");
  EXPECT_EQ(first[0].path, "/api/hub/menu");
  EXPECT_TRUE(first[0].body.starts_with(R"({"categories":[{"color":"#aa0000","id":"c1",)"))
      << first[0].body;
  auto document = core::json::parse(first[0].body);
  ASSERT_TRUE(document);
  EXPECT_EQ(core::json::to_compact(*document->find("restaurant")),
            R"({"currency":"MXN","currencyDigits":2,"name":"Casa","taxInclusive":true,)"
            R"("timezone":"UTC"})");
  EXPECT_EQ(document->find("products")->as_array().size(), 2u);
  EXPECT_EQ(first[1].path, "/api/hub/photos/p1?version=5000");
  EXPECT_EQ(first[2].path, "/api/hub/photos/p2?version=5000");
  EXPECT_EQ(kv_->rows().at("photos_sent"), R"({"p1":5000,"p2":5000})");
  EXPECT_FALSE(shared_->menu_pending.load());

  // Nothing changed: the menu again, no photo.
  ASSERT_TRUE(sync());
  EXPECT_EQ(received().size(), 4u);

  // p1 archived, p2's photo replaced.
  store::testing::exec(*shared_->store, "UPDATE product SET archived_at = 9 WHERE id = 'p1'");
  store::testing::exec(*shared_->store, "UPDATE product SET photo_version = 6000 WHERE id = 'p2'");
  ASSERT_TRUE(sync());
  auto all = received();
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[4].path, "/api/hub/menu");
  EXPECT_EQ(all[5].path, "/api/hub/photos/p2?version=6000");
  EXPECT_EQ(all[6].method, "DELETE");
  EXPECT_EQ(all[6].path, "/api/hub/photos/p1");
  EXPECT_EQ(kv_->rows().at("photos_sent"), R"({"p2":6000})");
}

TEST_F(MenuUploadTest, RequestsWithinTheDelayLeadToOneUpload) {
  shared_->menu_pending = false;
  const auto asked = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) request_menu_sync(shared_);
  for (int i = 0; i < 200 && received_at("/api/hub/menu").empty(); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  const auto waited = std::chrono::steady_clock::now() - asked;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(received_at("/api/hub/menu").size(), 1u);
  std::printf("menu upload came %lld ms after the first request (about 3000 expected)\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
}

TEST_F(MenuUploadTest, WithoutAnyLocationNothingIsSent) {
  store::testing::exec(*shared_->store, "DELETE FROM location");
  auto synced = sync();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().text(), "the restaurant isn't set up yet");
  EXPECT_TRUE(shared_->menu_pending.load());
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace kelpo::online
