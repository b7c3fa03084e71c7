#include "hub/realtime/session_flow.hpp"

#include <gtest/gtest.h>

#include "core/json/value.hpp"

#include "hub/realtime/pump.hpp"
#include "hub/realtime/realtime_store_fixture.hpp"
#include "store/direct_rows.hpp"
#include "store/event_types.hpp"

#include <map>

namespace kelpo::hub::realtime {
namespace {

using SessionFlowTest = testing::RealtimeStoreTest;

std::int64_t seq_in(const std::string& text) {
  const auto at = text.find("\"seq\":");
  return std::stoll(text.substr(at + 6));
}

// The session's opening as the WebSocket session runs it: subscribe, read latest, decide,
// replay; then live items until none is waiting.
struct Opened {
  std::vector<std::string> sent;
  std::int64_t latest = 0;
};

TEST_F(SessionFlowTest, AnEventCommittedBetweenSubscribeAndReplayIsSentOnce) {
  for (int i = 0; i < 5; ++i) commit(store::EventType::OrderUpdated);
  auto channel = Broadcast::create();
  PumpCore pump(store_event_source(store()), channel);
  pump.tick();  // cursor 5

  SessionFlow flow({}, "device-1");
  auto receiver = channel->subscribe();
  const std::int64_t latest = *store::events::latest_seq(*store().acquire());
  ASSERT_EQ(latest, 5);
  // Committed after latest was read and before the replay read: it reaches both ways.
  const auto late = commit(store::EventType::OrderPaid);
  pump.tick();

  ASSERT_EQ(flow.begin(3, latest).action, CatchUp::Action::replay);
  std::vector<std::int64_t> sent;
  for (const auto& text : flow.replay(*store::events::since(*store().acquire(), 3, kMaxReplay))) {
    sent.push_back(seq_in(*text));
  }
  while (auto item = receiver->try_receive()) {
    if (auto step = flow.live(*item); step.send) sent.push_back(seq_in(*step.send));
  }
  EXPECT_EQ(sent, (std::vector<std::int64_t>{4, 5, late}));
  EXPECT_EQ(flow.cursor(), late);
}

TEST_F(SessionFlowTest, ReplaysAtMostTheGapAndResyncsBeyondIt) {
  commit_many(1001);
  {
    SessionFlow flow({}, std::nullopt);
    ASSERT_EQ(flow.begin(1, 1001).action, CatchUp::Action::replay);  // gap 1000
    EXPECT_EQ(flow.replay(*store::events::since(*store().acquire(), 1, kMaxReplay)).size(), 1000u);
    EXPECT_EQ(flow.cursor(), 1001);
  }
  {
    SessionFlow flow({}, std::nullopt);
    const auto decision = flow.begin(0, 1001);  // gap 1001
    EXPECT_EQ(decision.action, CatchUp::Action::resync);
    EXPECT_EQ(flow.cursor(), 1001);
  }
}

EventFrame frame_of(std::int64_t seq, std::string type, std::string entity, std::string id) {
  store::Event e;
  e.seq = seq;
  e.type = std::move(type);
  e.entity = std::move(entity);
  e.entity_id = std::move(id);
  e.payload = core::json::Json::object();
  return event_frame(e);
}

TEST(SessionFlowLive, RevocationLagAndCursor) {
  SessionScope scope;
  scope.topics = {"menu"};  // follows no devices topic, still ends on its own revocation
  SessionFlow flow(std::move(scope), "me");
  flow.begin(std::nullopt, 10);
  EXPECT_FALSE(flow.live(frame_of(9, "product.updated", "product", "p")).send);  // before
  EXPECT_TRUE(flow.live(frame_of(11, "product.updated", "product", "p")).send);
  EXPECT_FALSE(flow.live(frame_of(12, "device.revoked", "device", "other")).send);  // not followed
  auto lag = flow.live(Receiver::Lagged{3});
  EXPECT_EQ(*lag.send, R"({"reason":"lagged","type":"resync"})");
  EXPECT_FALSE(lag.end);
  EXPECT_EQ(flow.cursor(), 12);
  auto revoked = flow.live(frame_of(13, "device.revoked", "device", "me"));
  EXPECT_EQ(*revoked.send, R"({"code":"revoked","type":"error"})");
  EXPECT_TRUE(revoked.end);
  EXPECT_TRUE(flow.live(Receiver::Closed{}).end);

  SessionFlow hub_interface({}, std::nullopt);  // the hub's own interface is never revoked
  auto step = hub_interface.live(frame_of(1, "device.revoked", "device", "me"));
  EXPECT_FALSE(step.end);
  EXPECT_TRUE(step.send);
}

// Tablet scoping with table lookups that answer from a small map.
struct FakeTables {
  std::map<std::string, std::optional<std::string>> device_tables;
  std::map<std::string, std::optional<std::string>> entity_tables;
  bool failing = false;
  int reads = 0;

  TableLookups lookups() {
    TableLookups l;
    l.device_table =
        [this](std::string_view id) -> std::expected<std::optional<std::string>, std::string> {
      ++reads;
      if (failing) return std::unexpected("no connection");
      auto it = device_tables.find(std::string(id));
      return it == device_tables.end() ? std::nullopt : it->second;
    };
    l.table_of_entity =
        [this](std::string_view,
               std::string_view id) -> std::expected<std::optional<std::string>, std::string> {
      ++reads;
      if (failing) return std::unexpected("no connection");
      auto it = entity_tables.find(std::string(id));
      return it == entity_tables.end() ? std::nullopt : it->second;
    };
    return l;
  }
};

TEST(SessionScoping, TabletSeesOnlyItsTableItsDeviceAndTheMenuReduced) {
  FakeTables tables;
  tables.device_tables["tab"] = "U";
  tables.entity_tables = {{"oT", "T"}, {"oU", "U"}, {"none", std::nullopt}};
  SessionScope scope{{}, TabletScope{"tab", "T"}, tables.lookups()};
  auto text = [&](EventFrame f) -> std::string {
    auto t = scope_frame(scope, f);
    return t ? **t : "";
  };
  const auto paid_t = frame_of(1, "order.paid", "order", "oT");
  EXPECT_EQ(text(paid_t), reduced_frame(paid_t));
  EXPECT_EQ(text(frame_of(2, "order.paid", "order", "oU")), "");
  EXPECT_EQ(text(frame_of(3, "order.paid", "order", "none")), "");
  EXPECT_EQ(text(frame_of(4, "shift.opened", "shift", "s")), "");
  EXPECT_NE(text(frame_of(5, "product.availability", "product", "p")), "");
  EXPECT_EQ(text(frame_of(6, "device.updated", "device", "other")), "");
  // Moved to table U: its own device frame passes and from then on U's orders do.
  EXPECT_NE(text(frame_of(7, "device.updated", "device", "tab")), "");
  EXPECT_EQ(scope.tablet->table_id, "U");
  EXPECT_EQ(text(frame_of(8, "order.paid", "order", "oT")), "");
  EXPECT_NE(text(frame_of(9, "order.paid", "order", "oU")), "");
  tables.failing = true;
  EXPECT_EQ(text(frame_of(10, "order.paid", "order", "oU")), "");  // a failed read drops it
}

TEST(SessionScoping, TopicsFilterFirstAndOthersGetTheSharedText) {
  FakeTables tables;
  SessionScope tablet{{"orders"}, TabletScope{"tab", std::nullopt}, tables.lookups()};
  EXPECT_FALSE(scope_frame(tablet, frame_of(1, "device.updated", "device", "tab")));
  EXPECT_EQ(tables.reads, 0);  // filtered before any store work
  SessionScope everything{{}, std::nullopt, {}};
  const auto frame = frame_of(2, "order.paid", "order", "o");
  auto text = scope_frame(everything, frame);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->get(), frame.json.get());  // byte for byte the pump's text, not a copy
  SessionScope unknown_topics{{"nonsense"}, std::nullopt, {}};
  EXPECT_FALSE(scope_frame(unknown_topics, frame));
}

}  // namespace
}  // namespace kelpo::hub::realtime

namespace kelpo::hub::realtime {
namespace {

TEST_F(SessionFlowTest, StoreLookupsReadTheTablesOfDevicesOrdersAndRequests) {
  const char* setup[] = {
      "INSERT INTO area (id, name) VALUES ('a', 'Patio')",
      "INSERT INTO dining_table (id, area_id, name) VALUES ('T', 'a', 'T1')",
      "INSERT INTO device (id, name, kind, token_hash, created_at, updated_at, table_id) "
      "VALUES ('tab', 'Tablet', 'table', 'h1', 0, 0, 'T')",
      "INSERT INTO device (id, name, kind, token_hash, created_at, updated_at) "
      "VALUES ('reg', 'Register', 'register', 'h2', 0, 0)",
      "INSERT INTO orders (id, number, type, status, table_id, created_at, updated_at) "
      "VALUES ('oT', '1', 'dine_in', 'open', 'T', 0, 0)",
      "INSERT INTO orders (id, number, type, status, created_at, updated_at) "
      "VALUES ('oX', '2', 'takeout', 'open', 0, 0)",
      "INSERT INTO service_request (id, table_id, kind, created_at) VALUES ('r', 'T', 'call', 0)",
  };
  for (const char* sql : setup) store::testing::exec(store(), sql);
  auto lookups = store_table_lookups(store());
  EXPECT_EQ(lookups.device_table("tab").value(), std::optional<std::string>("T"));
  EXPECT_EQ(lookups.device_table("reg").value(), std::optional<std::string>());
  EXPECT_EQ(lookups.device_table("missing").value(), std::optional<std::string>());
  EXPECT_EQ(lookups.table_of_entity("order", "oT").value(), std::optional<std::string>("T"));
  EXPECT_EQ(lookups.table_of_entity("order", "oX").value(), std::optional<std::string>());
  EXPECT_EQ(lookups.table_of_entity("service_request", "r").value(),
            std::optional<std::string>("T"));
  EXPECT_EQ(lookups.table_of_entity("shift", "oT").value(), std::optional<std::string>());
}

}  // namespace
}  // namespace kelpo::hub::realtime
