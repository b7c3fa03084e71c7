#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/routes/orders.hpp"
#include "staff_hub_fixture.hpp"
#include "store/store.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;
using core::json::to_compact;

// The order routes behind the real idempotency layer, with a waiter and a cook
// (no `take_orders`) signed in, one table and two products without recipe: "p" at 100 with
// 16 % tax and "q" at 250 untaxed.
class OrderRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_orders(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    waiter_id_ = add_staff("Wen", "waiter");
    waiter_ = sign_in(waiter_id_);
    cook_ = sign_in(add_staff("Kai", "kitchen"));
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Casa', 'EUR', 2, 'UTC', 'en', 0, 1)");
    exec("INSERT INTO tax_rate (id, name, rate_bp, created_at) VALUES ('vat', 'IVA', 1600, 1)");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, created_at, "
        "updated_at) VALUES ('p', 'c', 'Dish', 100, 'vat', 1, 1), "
        "('q', 'c', 'Other', 250, NULL, 1, 1)");
    exec("INSERT INTO area (id, name, sort) VALUES ('main', 'Main', 0)");
    exec("INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t1', 'main', 'T1', 0)");
    // The fixture's stand-in device layer ("x-test-device"), then the real idempotency layer.
    Layer device = [](Request& r, const Next& next) -> Response {
      if (auto id = r.headers.find("x-test-device")) {
        r.device = std::make_shared<CurrentDevice>(
            CurrentDevice{.id = std::string(*id), .kind = "register"});
      }
      return next(r);
    };
    layered_ = std::make_unique<Router>(
        table_, std::vector<Layer>{device, idempotency::layer(state_)}, state_);
  }

  struct Send {
    Method method = Method::post;
    std::string path;
    std::optional<std::string> body;
    std::optional<std::string> key = std::nullopt;
    std::optional<std::string> session = std::nullopt;
    std::optional<std::string> type = "application/json";
    std::string query = {};
    std::optional<std::string> device = std::nullopt;  // none: the hub's own interface
  };
  Response send(const Send& s) {
    Request r;
    r.method = s.method;
    r.path = std::string(kApiPrefix) + s.path;
    r.query = s.query;
    if (s.key) r.headers.add("Idempotency-Key", *s.key);
    if (s.session) r.headers.add("X-Staff-Session", *s.session);
    if (s.type && s.body) r.headers.add("Content-Type", *s.type);
    if (s.body) r.body = *s.body;
    if (s.device) r.headers.add("x-test-device", *s.device);
    return layered_->handle(r);
  }
  Response as_waiter(Method method, const std::string& path,
                     std::optional<std::string> body = std::nullopt, std::string query = {}) {
    static int keys = 0;
    return send({.method = method,
                 .path = path,
                 .body = std::move(body),
                 .key = "key-" + std::to_string(++keys),
                 .session = waiter_,
                 .query = std::move(query)});
  }
  static std::string field_errors(const Response& r) {
    const Json body = json(r);
    const Json* details = body.find("error") ? body.find("error")->find("details") : nullptr;
    return details ? to_compact(*details) : std::string();
  }
  static std::int64_t num(const Json& v, const char* member) {
    const Json* m = v.find(member);
    if (m == nullptr || !m->is_number()) return -1;
    return m->kind() == Json::Kind::unsigned_integer ? static_cast<std::int64_t>(m->as_unsigned())
                                                     : m->as_signed();
  }
  static std::string text(const Json& v, const char* member) {
    const Json* m = v.find(member);
    return m && m->is_string() ? m->as_string() : std::string();
  }

  std::string waiter_id_, waiter_, cook_;
  std::unique_ptr<Router> layered_;
};

constexpr const char* kTakeout = R"({"type":"takeout","lines":[{"productId":"p","quantity":2}]})";

TEST_F(OrderRoutes, CreateChecksRunInOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> key;
    std::optional<std::string> session;
    std::optional<std::string> type;
    std::string body;
    int status;
    std::string code;
  };
  const std::string w = waiter_, k = cook_, j = "application/json";
  const std::vector<Case> cases = {
      {"no key before no session", std::nullopt, std::nullopt, "text/plain", "{", 400,
       "missing_idempotency_key"},
      {"no session before the body", "k1", std::nullopt, "text/plain", "{", 401,
       "staff_session_required"},
      {"media type", "k2", k, "text/plain", kTakeout, 415, "unsupported_media_type"},
      {"not JSON", "k3", k, j, "{", 400, "invalid_json"},
      {"wrong shape", "k4", k, j, R"({"type":"takeout","lines":3})", 422, "invalid_body"},
      {"permission before validation", "k5", k, j, R"({"type":"dine_in","lines":[]})", 403,
       "forbidden"},
      {"validation", "k6", w, j, R"({"type":"dine_in","lines":[]})", 422, "validation_failed"},
      {"created", "k7", w, j, kTakeout, 201, ""},
  };
  for (const Case& c : cases) {
    const auto r = send(
        {.path = "/orders", .body = c.body, .key = c.key, .session = c.session, .type = c.type});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(error_code(r), c.code) << c.name;
  }
}

// A new order is read on one read connection (the key's look-up, the session, the menu) and
// written in one write; a line the menu cannot price is refused before the write begins, so
// the only write is the refusal's stored answer. A replay reads the key alone.
TEST_F(OrderRoutes, CreatingAnOrderReadsOnOneConnectionAndRefusesAnUnpricedLineUnwritten) {
  struct Case {
    const char* name;
    std::string key;
    std::string body;
    int status;
    std::string fields;  // the refusal's field errors
    std::uint64_t reads;
    std::uint64_t writes;
  };
  const std::vector<Case> cases = {
      {"created", "one-1", kTakeout, 201, "", 1, 1},
      {"replayed", "one-1", kTakeout, 201, "", 1, 0},
      {"a product the menu lacks", "one-2",
       R"({"type":"takeout","lines":[{"productId":"p","quantity":1},)"
       R"({"productId":"gone","quantity":1}]})",
       422, R"({"fields":[{"code":"unknown","field":"lines.1.productId"}]})", 1, 1},
      {"a product taken off sale", "one-3",
       R"({"type":"takeout","lines":[{"productId":"off","quantity":1}]})", 422,
       R"({"fields":[{"code":"unavailable","field":"lines.0.productId"}]})", 1, 1},
      {"the refusal replayed", "one-2",
       R"({"type":"takeout","lines":[{"productId":"p","quantity":1},)"
       R"({"productId":"gone","quantity":1}]})",
       422, R"({"fields":[{"code":"unknown","field":"lines.1.productId"}]})", 1, 0},
  };
  exec(
      "INSERT INTO product (id, category_id, name, price_cents, available, created_at, "
      "updated_at) VALUES ('off', 'c', 'Sold out', 300, 0, 1, 1)");
  const auto& reads = store().pool();
  const auto& writes = held_store().writer_pool();
  for (const Case& c : cases) {
    const std::uint64_t reads_before = reads.leases(), writes_before = writes.leases();
    const auto r = send({.path = "/orders", .body = c.body, .key = c.key, .session = waiter_});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(field_errors(r), c.fields) << c.name;
    EXPECT_EQ(reads.leases() - reads_before, c.reads) << c.name;
    EXPECT_EQ(writes.leases() - writes_before, c.writes) << c.name;
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders"), 1);
}

TEST_F(OrderRoutes, QuoteListAndReadNeedTheirOwnRights) {
  const std::string quote = R"({"lines":[{"productId":"p","quantity":3}]})";
  const auto cooked = send({.path = "/orders/quote", .body = quote, .session = cook_});
  EXPECT_EQ(cooked.status, 403);
  EXPECT_EQ(field_errors(cooked), R"({"permission":"take_orders"})");
  EXPECT_EQ(send({.method = Method::get, .path = "/orders", .session = cook_}).status, 200);

  // A quote is not guarded by a key and writes nothing.
  const auto priced = send({.path = "/orders/quote", .body = quote, .session = waiter_});
  ASSERT_EQ(priced.status, 200) << priced.body;
  const Json q = json(priced);
  EXPECT_EQ(num(q, "subtotalCents"), 300);
  EXPECT_EQ(num(q, "taxCents"), 48);
  EXPECT_EQ(num(q, "totalCents"), 348);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders"), 0);

  const auto empty = send({.path = "/orders/quote", .body = R"({"lines":[]})", .session = waiter_});
  EXPECT_EQ(empty.status, 422);
  EXPECT_EQ(field_errors(empty), R"({"fields":[{"code":"required","field":"lines"}]})");
  const auto bad = send({.path = "/orders/quote",
                         .body = R"({"lines":[{"productId":"p","quantity":1},)"
                                 R"({"productId":"p","quantity":0}]})",
                         .session = waiter_});
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(field_errors(bad),
            R"({"fields":[{"code":"out_of_range","field":"lines.1.quantity"}]})");
}

TEST_F(OrderRoutes, CreateReadReplaceAndMerge) {
  const auto made = as_waiter(Method::post, "/orders",
                              R"({"type":"dine_in","tableId":"t1","covers":2,"lines":[)"
                              R"({"productId":"p","quantity":2},{"productId":"q","quantity":1}]})");
  ASSERT_EQ(made.status, 201) << made.body;
  const Json order = json(made);
  const std::string id = text(order, "id");
  EXPECT_EQ(text(order, "number"), "1");
  EXPECT_EQ(num(order, "totalCents"), 482);  // 200 + 32 tax + 250

  const auto occupied = as_waiter(Method::post, "/orders",
                                  R"({"type":"dine_in","tableId":"t1","lines":[)"
                                  R"({"productId":"p","quantity":1}]})");
  EXPECT_EQ(occupied.status, 409);
  EXPECT_EQ(error_code(occupied), "table_occupied");

  const auto read = send({.method = Method::get, .path = "/orders/" + id, .session = waiter_});
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.body, made.body);
  EXPECT_EQ(error_code(send({.method = Method::get, .path = "/orders/nope", .session = waiter_})),
            "not_found");

  const Json* items = order.find("items");
  ASSERT_TRUE(items && items->as_array().size() == 2);
  const std::string first = text(items->as_array()[0], "id");
  exec("UPDATE order_item SET sent_at = 5 WHERE id = ?", first);
  const auto missing = as_waiter(Method::put, "/orders/" + id,
                                 R"({"type":"dine_in","tableId":"t1","lines":[)"
                                 R"({"productId":"q","quantity":1}]})");
  EXPECT_EQ(missing.status, 409);
  EXPECT_EQ(field_errors(missing), R"({"itemId":")" + first + R"("})");
  const auto twice =
      as_waiter(Method::put, "/orders/" + id,
                R"({"type":"dine_in","tableId":"t1","lines":[)"
                R"({"productId":"p","quantity":1,"itemId":")" +
                    first + R"("},{"productId":"p","quantity":1,"itemId":")" + first + R"("}]})");
  EXPECT_EQ(twice.status, 422);
  EXPECT_EQ(field_errors(twice), R"({"fields":[{"code":"duplicate","field":"lines"}]})");
  const auto kept = as_waiter(Method::put, "/orders/" + id,
                              R"({"type":"dine_in","tableId":"t1","lines":[)"
                              R"({"productId":"q","quantity":2},)"
                              R"({"productId":"p","quantity":9,"itemId":")" +
                                  first + R"("},{"productId":"p","quantity":0}]})");
  EXPECT_EQ(kept.status, 422);
  EXPECT_EQ(field_errors(kept),
            R"({"fields":[{"code":"out_of_range","field":"lines.2.quantity"}]})");
  const auto replaced = as_waiter(Method::put, "/orders/" + id,
                                  R"({"type":"dine_in","tableId":"t1","lines":[)"
                                  R"({"productId":"q","quantity":2},)"
                                  R"({"productId":"p","quantity":9,"itemId":")" +
                                      first + R"("}]})");
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  EXPECT_EQ(num(json(replaced), "subtotalCents"), 700);  // 500 new + the sent 200

  const auto other = as_waiter(Method::post, "/orders",
                               R"({"type":"takeout","lines":[{"productId":"q","quantity":1}]})");
  ASSERT_EQ(other.status, 201);
  const std::string other_id = text(json(other), "id");
  const auto self =
      as_waiter(Method::post, "/orders/" + id + "/merge", R"({"fromOrderId":")" + id + R"("})");
  EXPECT_EQ(field_errors(self), R"({"fields":[{"code":"same_order","field":"fromOrderId"}]})");
  const auto merged = as_waiter(Method::post, "/orders/" + id + "/merge",
                                R"({"fromOrderId":")" + other_id + R"("})");
  ASSERT_EQ(merged.status, 200) << merged.body;
  EXPECT_EQ(num(json(merged), "subtotalCents"), 950);
  EXPECT_EQ(scalar<std::string>("SELECT status FROM orders WHERE id = ?", other_id), "merged");

  const auto listed = as_waiter(Method::get, "/orders", std::nullopt, "status=open&limit=0");
  ASSERT_EQ(listed.status, 200);
  ASSERT_EQ(json(listed).as_array().size(), 1u);
  EXPECT_EQ(text(json(listed).as_array()[0], "tableName"), "T1");
  EXPECT_EQ(as_waiter(Method::get, "/orders", std::nullopt, "status=closed").status, 400);
}

// An order keeps no key of its own: the idempotency layer keeps its answer, per caller, so the
// same key from another register is that register's own order. An order an earlier version kept
// under its key, whose answer that version never stored, answers the retry of the key's own
// caller as it now stands, and refuses another caller's retry: never handed out, and no second
// order made under it.
TEST_F(OrderRoutes, AnOrderKeptUnderItsKeyByAnEarlierVersionAnswersOnlyItsCaller) {
  exec(
      "INSERT INTO orders (id, number, type, status, subtotal_cents, tax_cents, total_cents, "
      "idempotency_key, idempotency_caller, created_at, updated_at) "
      "VALUES ('old', '1', 'takeout', 'open', 0, 0, 0, 'shared', 'local', 1, 1)");
  const std::string hash = idempotency::hash_body(state_->replay_key, kTakeout).keyed;
  for (const char* caller : {"local", "reg-2"}) {
    exec(
        "INSERT INTO idempotency (caller, key, method, path, request_hash, created_at, hub_start)"
        " VALUES (?, 'shared', 'POST', '/orders', ?, 1, 'an-ended-start')",
        std::string(caller), hash);
  }
  const std::string there = sign_in(waiter_id_, kPin, "reg-2");
  struct Case {
    const char* name;
    std::optional<std::string> device;
    std::string session;
    int status;
    const char* answer;  // the order's id, or the error's code
  };
  const std::vector<Case> cases{
      {"its own caller", std::nullopt, waiter_, 201, "old"},
      {"another caller", "reg-2", there, 422, "idempotency_key_reused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = send({.path = "/orders",
                         .body = kTakeout,
                         .key = "shared",
                         .session = c.session,
                         .device = c.device});
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.status == 201 ? text(json(r), "id") : error_code(r), c.answer);
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders"), 1);

  const auto mine = send({.path = "/orders", .body = kTakeout, .key = "fresh", .session = waiter_});
  ASSERT_EQ(mine.status, 201) << mine.body;
  const auto theirs = send(
      {.path = "/orders", .body = kTakeout, .key = "fresh", .session = there, .device = "reg-2"});
  ASSERT_EQ(theirs.status, 201) << theirs.body;
  EXPECT_NE(text(json(theirs), "id"), text(json(mine), "id"));
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders WHERE idempotency_key IS NOT NULL"),
            1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM orders"), 3);
}

}  // namespace
}  // namespace kelpo::hub
