#include "store/events.hpp"
#include "store/event_catalogue.hpp"
#include "store/event_types.hpp"
#include "store/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/id.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/setup/location.hpp"
#include "store/direct_rows.hpp"
#include "store/own_statements.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store {
namespace {

using core::json::Json;
using testing::TempDir;

// The stored text of the only event, as the table holds it.
std::string stored_text(const Store& store, std::int64_t seq) {
  return store.query("SELECT payload FROM event WHERE seq = ?", seq)
      .fetch_scalar<std::string>()
      .value();
}

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  // Appends one event in its own committed transaction; answers its seq.
  std::int64_t append_committed(EventType type, std::string entity_id,
                                Json payload = Json::object()) {
    auto tx = store_->begin();
    EXPECT_TRUE(tx);
    auto event = events::append(*tx, {.type = type, .entity_id = entity_id, .payload = payload});
    EXPECT_TRUE(event) << event.error().text();
    EXPECT_TRUE(tx->commit());
    return event ? event->seq : -1;
  }

  std::vector<std::int64_t> seqs_since(std::int64_t after, std::int64_t limit) {
    auto events = events::since(*store_->acquire(), after, limit);
    EXPECT_TRUE(events) << events.error().text();
    std::vector<std::int64_t> out;
    if (events) {
      for (const auto& e : *events) out.push_back(e.seq);
    }
    return out;
  }

  TempDir dir_;
  std::optional<Store> store_;
};

TEST_F(EventsTest, EmptyLogThenFirstAppendGetsSequenceOne) {
  EXPECT_EQ(events::latest_seq(*store_->acquire()).value(), 0);
  EXPECT_TRUE(seqs_since(0, 500).empty());

  auto tx = store_->begin();
  ASSERT_TRUE(tx);
  const std::int64_t before = core::id::now_ms();
  Json payload = Json::object();
  payload["orderId"] = "order-1";  // set first, stored second: members sort by name
  payload["items"] = Json::array({"a"});
  auto event = events::append(*tx, {.type = EventType::KitchenItemStatus,
                                    .entity_id = "order-1",
                                    .payload = payload,
                                    .device_id = "device-9",
                                    .staff_id = "staff-3"});
  ASSERT_TRUE(event) << event.error().text();
  EXPECT_EQ(event->seq, 1);
  EXPECT_EQ(events::latest_seq(*tx).value(), 1);  // visible inside the writer's transaction
  ASSERT_TRUE(tx->commit());

  EXPECT_EQ(event->type, "kitchen.item_status");
  EXPECT_EQ(event->entity, "order");
  EXPECT_EQ(event->id.size(), 36u);
  EXPECT_GE(event->created_at, before);

  auto read = events::since(*store_->acquire(), 0, 10);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->size(), 1u);
  const Event& stored = read->front();
  EXPECT_EQ(stored.seq, 1);
  EXPECT_EQ(stored.id, event->id);
  EXPECT_EQ(stored.type, "kitchen.item_status");
  EXPECT_EQ(stored.entity, "order");
  EXPECT_EQ(stored.entity_id, "order-1");
  EXPECT_EQ(stored.payload, payload);
  EXPECT_EQ(event->payload, payload);
  EXPECT_EQ(stored_text(*store_, 1), R"({"items":["a"],"orderId":"order-1"})");
  EXPECT_EQ(stored.device_id, std::optional<std::string>("device-9"));
  EXPECT_EQ(stored.staff_id, std::optional<std::string>("staff-3"));
  EXPECT_EQ(stored.created_at, event->created_at);
  EXPECT_EQ(events::latest_seq(*store_->acquire()).value(), 1);
}

TEST_F(EventsTest, EventWithoutDeviceOrStaffStoresNulls) {
  append_committed(EventType::PrinterUpdated, "printer-1");
  EXPECT_EQ(store_->query("SELECT COUNT(*) FROM event WHERE device_id IS NULL AND staff_id IS NULL")
                .fetch_scalar<std::int64_t>()
                .value(),
            1);
  auto read = events::since(*store_->acquire(), 0, 1).value();
  EXPECT_FALSE(read[0].device_id);
  EXPECT_FALSE(read[0].staff_id);
}

// A record becomes its value form: members sorted by name at every level, every member
// written, text escaped; read back and written again it keeps that order.
TEST_F(EventsTest, RecordPayloadsAreStoredInTheirSortedValueForm) {
  const core::Location location{.id = "loc-1",
                                .name = "Caf\xc3\xa9 \"Luz\"\n",
                                .currency = "MXN",
                                .currency_digits = 2,
                                .timezone = "UTC",
                                .locale = "es",
                                .tax_inclusive = true,
                                .created_at = 5};
  auto tx = store_->begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(events::append(
      *tx, {.type = EventType::LocationCreated, .entity_id = location.id, .payload = location}));
  ASSERT_TRUE(tx->commit());

  const std::string text =
      "{\"createdAt\":5,\"currency\":\"MXN\",\"currencyDigits\":2,\"id\":\"loc-1\","
      "\"locale\":\"es\",\"name\":\"Caf\xc3\xa9 \\\"Luz\\\"\\n\",\"taxInclusive\":true,"
      "\"timezone\":\"UTC\"}";
  EXPECT_EQ(stored_text(*store_, 1), text);
  auto read = events::since(*store_->acquire(), 0, 10);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(core::json::read_json<core::Location>(read->front().payload).value(), location);
  EXPECT_EQ(core::json::to_compact(read->front().payload), text);
}

TEST_F(EventsTest, SinceAnswersAtMostLimitEventsAfterTheCursorInOrder) {
  for (int i = 0; i < 5; ++i) append_committed(EventType::AreaUpdated, "area-" + std::to_string(i));
  EXPECT_EQ(seqs_since(0, 3), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(seqs_since(2, 100), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_TRUE(seqs_since(5, 100).empty());
  EXPECT_TRUE(seqs_since(99, 100).empty());
  EXPECT_EQ(events::latest_seq(*store_->acquire()).value(), 5);
}

TEST_F(EventsTest, DroppedTransactionLeavesNoTraceAndConsumesNoNumber) {
  {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->query("INSERT INTO setting (key, value) VALUES ('receipt', '{}')").execute());
    ASSERT_TRUE(events::append(
        *tx,
        {.type = EventType::SettingsUpdated, .entity_id = "receipt", .payload = Json::object()}));
  }
  EXPECT_EQ(events::latest_seq(*store_->acquire()).value(), 0);
  EXPECT_EQ(store_->query("SELECT COUNT(*) FROM setting").fetch_scalar<std::int64_t>().value(), 0);
  EXPECT_EQ(append_committed(EventType::SettingsUpdated, "receipt"), 1);
}

TEST_F(EventsTest, FailedAppendFailsTheChange) {
  auto tx = store_->begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->query("INSERT INTO setting (key, value) VALUES ('receipt', '{}')").execute());
  // A trigger of this connection alone refuses the event row.
  ASSERT_TRUE(
      tx->connection().execute_batch("CREATE TEMP TRIGGER refuse_event BEFORE INSERT ON main.event "
                                     "BEGIN SELECT RAISE(ABORT, 'event refused'); END;"));
  auto event = events::append(
      *tx, {.type = EventType::SettingsUpdated, .entity_id = "receipt", .payload = Json::object()});
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().kind(), StoreError::Kind::Database);
  EXPECT_TRUE(event.error().database()->is_constraint());
  tx->rollback();
  EXPECT_EQ(store_->query("SELECT COUNT(*) FROM setting").fetch_scalar<std::int64_t>().value(), 0);
}

TEST_F(EventsTest, StoredPayloadThatIsNotJsonFailsTheWholeBatch) {
  append_committed(EventType::AreaCreated, "area-1");
  {
    // Only an edit from outside the program can get past the table's CHECK.
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(
        testing::run_own(tx->connection(),
                         "PRAGMA ignore_check_constraints = ON;"
                         "INSERT INTO event (id, type, entity, entity_id, payload, created_at) "
                         "VALUES ('x', 'area.created', 'area', 'a', '{broken', 1);"
                         "PRAGMA ignore_check_constraints = OFF;"));
    ASSERT_TRUE(tx->commit());
  }
  auto read = events::since(*store_->acquire(), 0, 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), StoreError::Kind::Json);
  EXPECT_EQ(read.error().text().rfind("invalid JSON in event payload: ", 0), 0u)
      << read.error().text();
  EXPECT_EQ(seqs_since(0, 1), (std::vector<std::int64_t>{1}));  // a batch before it reads fine
}

// The events that carry a whole order are kept deflated and read back as written; the others,
// and rows written before, keep their text.
TEST_F(EventsTest, OrderPayloadsAreStoredDeflatedAndReadBackAsWritten) {
  Json order = Json::object();
  order["id"] = "order-1";
  Json items = Json::array();
  for (int i = 0; i < 12; ++i) {
    Json item = Json::object();
    item["name"] = "Quesadilla";
    item["notes"] = nullptr;
    item["quantity"] = i;
    items.push_back(std::move(item));
  }
  order["items"] = std::move(items);
  Json sent = Json::object();
  sent["itemIds"] = Json::array({"i-1", "i-2"});
  sent["order"] = order;
  struct Case {
    EventType type;
    Json payload;
    bool deflated;
  };
  const Case cases[] = {
      {EventType::OrderCreated, order, true},      {EventType::OrderSent, sent, true},
      {EventType::OrderPaid, sent, true},          {EventType::OrderUpdated, order, true},
      {EventType::OrderPayment, order, false},  // a payment: small, read by SQL in reports
      {EventType::KitchenItemStatus, sent, false}, {EventType::AreaCreated, order, false},
  };
  for (const Case& c : cases) {
    const std::int64_t seq = append_committed(c.type, "order-1", c.payload);
    SCOPED_TRACE(type_text(c.type));
    const auto events = events::since(*store_->acquire(), seq - 1, 1);
    ASSERT_TRUE(events) << events.error().text();
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(core::json::to_compact(events->front().payload), core::json::to_compact(c.payload));
    const std::string text = core::json::to_compact(c.payload);
    const auto stored = store_
                            ->query(
                                "SELECT payload || ' ' || COALESCE(length(payload_deflated),"
                                " 0) FROM event WHERE seq = ?",
                                seq)
                            .fetch_scalar<std::string>()
                            .value();
    if (c.deflated) {
      EXPECT_EQ(stored.rfind("null ", 0), 0u) << stored;
      EXPECT_LT(std::stoll(stored.substr(5)) * 3, static_cast<long long>(text.size())) << stored;
    } else {
      EXPECT_EQ(stored, text + " 0");
    }
  }

  // A row of an order type written before keeps its text; a damaged stream fails the read.
  testing::exec(*store_,
                "INSERT INTO event (id, type, entity, entity_id, payload, created_at) "
                "VALUES ('old', 'order.created', 'order', 'o', '{\"id\":\"o\"}', 1)");
  const auto old = events::since(*store_->acquire(), 7, 1);
  ASSERT_TRUE(old) << old.error().text();
  EXPECT_EQ(core::json::to_compact(old->front().payload), R"({"id":"o"})");
  testing::exec(*store_, "UPDATE event SET payload_deflated = x'789c' WHERE seq = 1");
  const auto damaged = events::since(*store_->acquire(), 0, 1);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), StoreError::Kind::Json);
}

// Writers append concurrently while a reader polls with only its last seen number: the
// reader sees every event exactly once and never a number below one it saw before.
TEST_F(EventsTest, ReaderKeepingOnlyItsLastSequenceSeesEveryEventOnce) {
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 40;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        auto tx = store_->begin();
        if (!tx ||
            !events::append(*tx, {.type = EventType::OrderUpdated,
                                  .entity_id = std::to_string(w),
                                  .payload = Json::object()}) ||
            !tx->commit()) {
          ++failures;
        }
      }
    });
  }
  std::vector<std::int64_t> seen;
  std::int64_t cursor = 0;
  auto poll = [&] {
    auto batch = events::since(*store_->acquire(), cursor, 7);
    if (!batch) {
      ++failures;
      return;
    }
    for (const auto& e : *batch) {
      seen.push_back(e.seq);
      cursor = e.seq;
    }
  };
  std::thread reader([&] {
    while (!done) poll();
  });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  while (static_cast<int>(seen.size()) < kWriters * kPerWriter && failures == 0) {
    const auto before = seen.size();
    poll();
    if (seen.size() == before) break;
  }
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kPerWriter));
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], static_cast<std::int64_t>(i) + 1);
}

TEST(EventCatalogue, EntityIsTheWordBeforeTheDotSaveTheExceptions) {
  const std::pair<std::string_view, std::string_view> exceptions[] = {
      {"inventory.updated", "ingredient"}, {"inventory.low_stock", "ingredient"},
      {"kitchen.item_status", "order"},    {"settings.inventory", "settings"},
      {"settings.updated", "setting"},
  };
  std::set<std::string_view> texts;
  for (const auto& entry : event_catalogue()) {
    EXPECT_TRUE(texts.insert(entry.text).second) << "duplicate " << entry.text;
    EXPECT_EQ(type_text(entry.type), entry.text);
    EXPECT_EQ(parse_event_type(entry.text), entry.type);
    std::string_view expected = entry.text.substr(0, entry.text.find('.'));
    for (const auto& [type, entity] : exceptions) {
      if (type == entry.text) expected = entity;
    }
    EXPECT_EQ(entity_of(entry.type), expected) << entry.text;
  }
  // Every row of the catalogue has a text of its own.
  EXPECT_EQ(texts.size(), event_catalogue().size());
  EXPECT_FALSE(parse_event_type("station.opened"));  // opening a station writes station.updated
  EXPECT_FALSE(parse_event_type("Order.created"));
}

TEST(EventStamp, IdentifiersAreVersion7AndStrictlyIncreasing) {
  std::string previous;
  for (int i = 0; i < 5000; ++i) {
    std::string id = core::id::new_id();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_EQ(id[14], '7');
    ASSERT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);
    ASSERT_GT(id, previous);
    previous = std::move(id);
  }
}

}  // namespace
}  // namespace kelpo::store
