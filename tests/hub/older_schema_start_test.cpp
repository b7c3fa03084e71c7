// The hub started on a database an earlier version made: the file is migrated, the rows it held
// are there as they were, the request hashes its replay store kept plain are keyed, and a retry
// of a request it answered replays that answer over the hub's own listener.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/api/token.hpp"
#include "hub/hub.hpp"
#include "hub/loopback_post.hpp"
#include "store/db/connection.hpp"
#include "store/db/query.hpp"
#include "store/migrations.hpp"
#include "store/own_statements.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub {
namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;

// One request an earlier version answered, as its replay store kept it.
struct StoredRequest {
  std::string key;
  std::string path;  // below /api/v1
  std::string body;
  std::int64_t status;
  std::string answer;
};

const std::vector<StoredRequest>& stored_requests() {
  static const std::vector<StoredRequest> requests{
      {"order-1", "/orders", R"({"type":"takeout"})", 201, R"({"id":"o1","number":"7"})"},
      {"pay-1", "/orders/o1/payments", R"({"method":"cash","amountCents":400,"tenderedCents":500})",
       201, R"({"id":"p1","changeCents":100})"},
      {"refund-1", "/payments/p1/refunds", R"({"amountCents":150,"reason":"cold"})", 201,
       R"({"id":"r1","amountCents":150})"},
  };
  return requests;
}

// Makes `path` a database of schema `version` (the first `version` embedded migrations) holding
// an order, its payment and refund, and the stored answers of the requests that made them, each
// kept with the body's plain SHA-256 as versions before the keyed hash wrote it.
void make_database(const std::filesystem::path& path, std::int64_t version) {
  store::db::ConnectOptions options;
  options.path = path;
  options.create_if_missing = true;
  options.foreign_keys = true;
  auto db = store::db::Connection::open(options);
  ASSERT_TRUE(db) << db.error().text();
  auto migrated = store::migrations::run(
      **db, store::embedded_migrations().first(static_cast<std::size_t>(version)));
  ASSERT_TRUE(migrated) << migrated.error().text();
  auto inserted = (*db)->execute_batch(
      "INSERT INTO orders (id, number, type, status, subtotal_cents, total_cents, paid_cents,\n"
      "    refunded_cents, idempotency_key, created_at, updated_at)\n"
      "  VALUES ('o1', '7', 'takeout', 'open', 1000, 1000, 250, 150, 'order-1', 1, 1);\n"
      "INSERT INTO payment (id, order_id, method, amount_cents, tendered_cents, change_cents,\n"
      "    idempotency_key, created_at) VALUES ('p1', 'o1', 'cash', 400, 500, 100, 'pay-1', 2);\n"
      "INSERT INTO refund (id, payment_id, order_id, amount_cents, reason, idempotency_key,\n"
      "    created_at) VALUES ('r1', 'p1', 'o1', 150, 'cold', 'refund-1', 3);");
  ASSERT_TRUE(inserted) << inserted.error().text();
  for (const StoredRequest& r : stored_requests()) {
    auto kept =
        (*db)
            ->query(
                "INSERT INTO idempotency (caller, key, method, path, request_hash, status,\n"
                "    body, created_at) VALUES ('local', ?, 'POST', ?, ?, ?, ?, ?)",
                r.key, r.path, sha256_hex(r.body), r.status,
                store::db::Blob{
                    {reinterpret_cast<const std::uint8_t*>(r.answer.data()), r.answer.size()}},
                kT0)
            .execute();
    ASSERT_TRUE(kept) << kept.error().text();
  }
}

std::vector<std::string> texts(store::ReadView store, const std::string& sql) {
  auto lease = store.acquire();
  EXPECT_TRUE(lease);
  if (!lease) return {};
  // An integrity check is a pragma, which a read connection runs only as its own.
  const store::testing::OwnStatements own(**lease);
  auto rows = (*lease)->query(sql).fetch_all(
      [](const store::db::Row& row) { return row.get_at<std::string>(0); });
  EXPECT_TRUE(rows) << rows.error().text() << "\n in: " << sql;
  return rows ? *rows : std::vector<std::string>{};
}

class OlderSchemaStartTest : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(OlderSchemaStartTest, MigratesKeysTheOlderHashesAndReplaysTheirAnswers) {
  store::testing::TempDir dir;
  const auto database = dir.path() / "kelpo.db";
  ASSERT_NO_FATAL_FAILURE(make_database(database, GetParam()));

  auto opened = store::Store::open(database);
  ASSERT_TRUE(opened) << opened.error().text();
  const std::string replay_key(32, '\x5a');
  HubConfig config;
  config.local_token = new_token();
  config.replay_key = replay_key;
  config.store = std::make_unique<store::Store>(*opened);
  config.io_threads = 1;
  config.handler_threads = 1;
  config.announce = false;
  auto started = start(std::move(config));
  ASSERT_TRUE(started) << started.error();
  auto& hub = **started;
  const auto store = hub.state()->store.read();

  // Migrated to the last version, with the rows as the earlier version wrote them.
  EXPECT_EQ(texts(store, "SELECT CAST(MAX(version) AS TEXT) FROM _migrations WHERE success"),
            std::vector<std::string>{std::to_string(store::embedded_migrations().size())});
  EXPECT_EQ(texts(store, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(texts(store,
                  "SELECT id || ' ' || status || ' ' || total_cents || ' ' || "
                  "paid_cents || ' ' || refunded_cents FROM orders"),
            std::vector<std::string>{"o1 open 1000 250 150"});
  EXPECT_EQ(texts(store, "SELECT id || ' ' || amount_cents || ' ' || change_cents FROM payment"),
            std::vector<std::string>{"p1 400 100"});
  EXPECT_EQ(texts(store, "SELECT id || ' ' || amount_cents FROM refund"),
            std::vector<std::string>{"r1 150"});

  // Every stored hash is keyed: HMAC-SHA-256 of the plain hash under the replay key.
  std::vector<std::string> expected_hashes;
  for (const StoredRequest& r : stored_requests()) {
    expected_hashes.push_back(idempotency::keyed_hash(replay_key, sha256_hex(r.body)));
  }
  EXPECT_EQ(texts(store, "SELECT request_hash FROM idempotency ORDER BY rowid"), expected_hashes);

  // Each retry replays its stored answer byte for byte; another body under its key is refused.
  const auto address = hub.local_address();
  const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  for (const StoredRequest& r : stored_requests()) {
    SCOPED_TRACE(r.key);
    const auto retry = testing::post_on_loopback(port, hub.local_token(), r.path, r.key, r.body);
    EXPECT_EQ(retry.status, r.status) << retry.body;
    EXPECT_TRUE(retry.replayed);
    EXPECT_EQ(retry.body, r.answer);
    const auto other =
        testing::post_on_loopback(port, hub.local_token(), r.path, r.key, r.body + " ");
    EXPECT_EQ(other.status, 422) << other.body;
  }
  EXPECT_EQ(texts(store, "SELECT COUNT(*) || ' ' || (SELECT COUNT(*) FROM refund) FROM payment"),
            std::vector<std::string>{"1 1"});
  hub.shutdown();
}

// 34: before orders knew their key's caller; 35: before the history indexes; 37: before the
// index of plain request hashes came with their keying; 38: before claims kept their hub start.
INSTANTIATE_TEST_SUITE_P(EarlierSchemas, OlderSchemaStartTest, ::testing::Values(34, 35, 37, 38),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

}  // namespace
}  // namespace kelpo::hub
