#include "store/service_requests/service_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/sale_fixture.hpp"

namespace kelpo::store {
namespace {

using core::ServiceKind;
using core::ServiceStatus;
using service_requests::NewRequest;
using service_requests::ServiceRequestError;
using Texts = std::vector<std::string>;
constexpr std::int64_t kNow = 1'800'000'000'000;

// Soup at 4.50 and bread at 1.00; tables "t1" (Mesa 1) and "t2" (Mesa 2) in the hall, and a
// tablet "tab" at t1.
class ServiceRequestStoreTest : public testing::SaleStoreTest {
 protected:
  void SetUp() override {
    SaleStoreTest::SetUp();
    add_product("soup", 450);
    add_product("bread", 100);
    exec("INSERT INTO area (id, name) VALUES ('hall', 'Hall')");
    exec("INSERT INTO dining_table (id, area_id, name) VALUES ('t1', 'hall', 'Mesa 1')");
    exec("INSERT INTO dining_table (id, area_id, name) VALUES ('t2', 'hall', 'Mesa 2')");
    exec(
        "INSERT INTO device (id, name, kind, token_hash, table_id, created_at, updated_at)"
        " VALUES ('tab', 'Tableta 1', 'table', 'h', 't1', 1, 1)");
    waiter_ = testing::insert_staff(store(), "Wes", {.role = "waiter"});
  }

  service_requests::ServiceRequestResult<core::ServiceRequest> file(
      ServiceKind kind, const std::vector<core::CartLine>& lines = {},
      std::optional<std::string_view> device = "tab", std::optional<std::string_view> staff = {},
      std::string_view table = "t1", std::optional<std::int64_t> covers = {}) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto made = service_requests::create(*tx,
                                         NewRequest{.table_id = table,
                                                    .kind = kind,
                                                    .lines = lines,
                                                    .note = std::nullopt,
                                                    .covers = covers,
                                                    .device_id = device,
                                                    .staff_id = staff},
                                         kNow);
    if (made) EXPECT_TRUE(tx->commit());
    return made;
  }
  service_requests::ServiceRequestResult<service_requests::Accepted> accept(
      const std::string& id, std::optional<std::string_view> staff) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto done = service_requests::accept(*tx, id, staff, kNow + 5);
    if (done) EXPECT_TRUE(tx->commit());
    return done;
  }
  service_requests::ServiceRequestResult<core::ServiceRequest> dismiss(const std::string& id) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto done = service_requests::dismiss(*tx, id, waiter_, kNow + 9);
    if (done) EXPECT_TRUE(tx->commit());
    return done;
  }
  std::string payload(const std::string& type, const std::string& member) {
    return scalar<std::string>(
        "SELECT COALESCE(json_extract(payload, '$." + member +
            "'), 'null') FROM event WHERE type = ? ORDER BY seq DESC LIMIT 1",
        type);
  }
  static std::vector<core::CartLine> soup(std::int64_t quantity) {
    return {core::CartLine{.product_id = "soup", .quantity = quantity}};
  }

  std::string waiter_;
};

// A call while one is pending is the same call (no event); a bill is a different thing; once the
// call is dismissed the next one is new. Orders are never folded together.
TEST_F(ServiceRequestStoreTest, PendingCallsAndBillsFoldOrdersNever) {
  const auto seq = last_seq();
  auto first = file(ServiceKind::Call);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, ServiceStatus::Pending);
  EXPECT_EQ(first->table_name, "Mesa 1");
  EXPECT_EQ(first->device_name, "Tableta 1");
  EXPECT_EQ(first->created_at, kNow);
  auto again = file(ServiceKind::Call);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  auto bill = file(ServiceKind::Bill);
  ASSERT_TRUE(bill);
  EXPECT_NE(bill->id, first->id);
  auto other_table = file(ServiceKind::Call, {}, std::nullopt, waiter_, "t2");
  ASSERT_TRUE(other_table);
  EXPECT_NE(other_table->id, first->id);
  EXPECT_EQ(events_after(seq),
            (Texts{"service_request.created:" + first->id, "service_request.created:" + bill->id,
                   "service_request.created:" + other_table->id}));

  ASSERT_TRUE(dismiss(first->id));
  auto after = file(ServiceKind::Call);
  ASSERT_TRUE(after);
  EXPECT_NE(after->id, first->id);

  auto o1 = file(ServiceKind::Order, soup(1));
  auto o2 = file(ServiceKind::Order, soup(1));
  ASSERT_TRUE(o1 && o2);
  EXPECT_NE(o1->id, o2->id);
}

// The lines are kept as sent, the items as priced and named; the event carries the record plus
// the table's waiter. A staff member's request has no tablet and records its filer.
TEST_F(ServiceRequestStoreTest, OrderRequestKeepsLinesAsSentAndItemsAsPriced) {
  auto made = file(ServiceKind::Order,
                   {core::CartLine{.product_id = "soup", .quantity = 2, .notes = "sin sal"}},
                   std::nullopt, waiter_, "t1", 4);
  ASSERT_TRUE(made);
  EXPECT_EQ(scalar<std::string>("SELECT lines FROM service_request"),
            R"([{"productId":"soup","quantity":2,"sizeId":null,"options":null,)"
            R"("ingredients":[],"notes":"sin sal"}])");
  EXPECT_EQ(scalar<std::string>("SELECT items FROM service_request"),
            R"([{"productId":"soup","name":"soup","quantity":2,"modifiers":[],)"
            R"("ingredients":[],"notes":"sin sal"}])");
  EXPECT_EQ(scalar<std::string>("SELECT created_by FROM service_request"), waiter_);
  EXPECT_FALSE(made->device_id);
  EXPECT_FALSE(made->device_name);
  EXPECT_EQ(made->covers, 4);
  ASSERT_EQ(made->items.size(), 1u);
  EXPECT_EQ(made->items[0].name, "soup");
  EXPECT_EQ(payload("service_request.created", "ownerStaffId"), "null");
  // The request's own members and the waiter, in the order the log keeps them.
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(j.key) FROM event e, json_each(e.payload) j "
                                "WHERE e.type = 'service_request.created'"),
            "covers,createdAt,deviceId,deviceName,handledAt,handledBy,handledByName,id,items,kind,"
            "lines,note,orderId,ownerStaffId,sent,status,tableId,tableName");
  EXPECT_EQ(scalar<std::string>("SELECT COALESCE(device_id, '-') || ' ' || staff_id FROM event"
                                " WHERE type = 'service_request.created'"),
            "- " + waiter_);

  // With an open order at the table, the payload names that order's waiter.
  exec(
      "INSERT INTO orders (id, number, type, status, table_id, staff_id, created_at, updated_at)"
      " VALUES ('open1', '3', 'dine_in', 'open', 't1', ?, 1, 1)",
      staff_);
  ASSERT_TRUE(file(ServiceKind::Bill));
  EXPECT_EQ(payload("service_request.created", "ownerStaffId"), staff_);
  EXPECT_EQ(payload("service_request.created", "deviceName"), "Tableta 1");
  EXPECT_EQ(scalar<std::string>("SELECT device_id FROM event ORDER BY seq DESC LIMIT 1"), "tab");
}

// A guest who leaves a required group at its default still gets it, and the request card says
// so: the default is one of the item's modifiers like any pick.
TEST_F(ServiceRequestStoreTest, ARequestItemNamesTheDefaultPickOfAGroupLeftAlone) {
  add_product("combo", 900);
  add_group("g-drink", "r-combo", "Refresco", 1);
  exec("UPDATE recipe_group SET max_select = 1 WHERE id = 'g-drink'");
  add_option("o-cola", "r-combo", "g-drink", std::nullopt, "Cola", true, 0);
  add_option("o-lima", "r-combo", "g-drink", std::nullopt, "Lima", false, 1);
  auto made = file(ServiceKind::Order, {core::CartLine{.product_id = "combo", .quantity = 1}});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->items.size(), 1u);
  EXPECT_EQ(made->items[0].modifiers, Texts{"Cola"});
}

TEST_F(ServiceRequestStoreTest, FilingRefusesAGoneTableAndAnUnpricedLine) {
  exec("UPDATE dining_table SET archived_at = 1 WHERE id = 't2'");
  auto gone = file(ServiceKind::Call, {}, std::nullopt, waiter_, "t2");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ServiceRequestError::Kind::table_not_found);
  auto nowhere = file(ServiceKind::Bill, {}, std::nullopt, waiter_, "t9");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind(), ServiceRequestError::Kind::table_not_found);

  auto unpriced = file(ServiceKind::Order, {core::CartLine{.product_id = "soup", .quantity = 1},
                                            core::CartLine{.product_id = "nope", .quantity = 1}});
  ASSERT_FALSE(unpriced);
  ASSERT_EQ(unpriced.error().kind(), ServiceRequestError::Kind::orders);
  const auto* cart = unpriced.error().orders()->cart();
  ASSERT_NE(cart, nullptr);
  EXPECT_EQ(cart->index(), 1u);
  EXPECT_EQ(cart->field(), "productId");
  EXPECT_EQ(count("SELECT COUNT(*) FROM service_request"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM event"), 0);
}

// A call or bill accepted opens nothing; an order opens a dine-in order for the table (the
// request's covers, staffed by whoever accepts, no key) or joins the open one after its lines
// (keeping its covers). The lines stay unsent either way.
TEST_F(ServiceRequestStoreTest, AcceptingPutsOrderLinesOnTheTablesOrder) {
  auto call = file(ServiceKind::Call);
  ASSERT_TRUE(call);
  auto seq = last_seq();
  auto handled = accept(call->id, waiter_);
  ASSERT_TRUE(handled);
  EXPECT_FALSE(handled->order);
  EXPECT_EQ(handled->request.status, ServiceStatus::Accepted);
  EXPECT_EQ(handled->request.handled_by, waiter_);
  EXPECT_EQ(handled->request.handled_by_name, "Wes");
  EXPECT_EQ(handled->request.handled_at, kNow + 5);
  EXPECT_FALSE(handled->request.order_id);
  EXPECT_EQ(events_after(seq), (Texts{"service_request.accepted:" + call->id}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);

  auto first = file(ServiceKind::Order, soup(2), "tab", std::nullopt, "t1", 3);
  ASSERT_TRUE(first);
  seq = last_seq();
  auto opened = accept(first->id, waiter_);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->order);
  const std::string order_id = opened->order->id;
  EXPECT_EQ(opened->request.order_id, order_id);
  EXPECT_FALSE(opened->request.sent);
  EXPECT_EQ(events_after(seq),
            (Texts{"order.created:" + order_id, "service_request.accepted:" + first->id}));
  EXPECT_EQ(scalar<std::string>(
                "SELECT type || ' ' || table_id || ' ' || covers || ' ' || staff_id || ' ' ||"
                " number || ' ' || COALESCE(idempotency_key, '-') || ' ' ||"
                " COALESCE(notes, '-') || ' ' || total_cents FROM orders"),
            "dine_in t1 3 " + waiter_ + " 1 - - 900");
  EXPECT_EQ(payload("service_request.accepted", "ownerStaffId"), waiter_);

  auto second = file(ServiceKind::Order, {core::CartLine{.product_id = "bread", .quantity = 1}},
                     "tab", std::nullopt, "t1", 6);
  ASSERT_TRUE(second);
  seq = last_seq();
  auto joined = accept(second->id, std::nullopt);
  ASSERT_TRUE(joined);
  ASSERT_TRUE(joined->order);
  EXPECT_EQ(joined->order->id, order_id);
  EXPECT_EQ(joined->order->covers, 3);
  ASSERT_EQ(joined->order->items.size(), 2u);
  EXPECT_EQ(joined->order->items[0].product_id, "soup");
  EXPECT_EQ(joined->order->items[1].product_id, "bread");
  EXPECT_EQ(joined->order->total_cents, 1000);
  EXPECT_FALSE(joined->request.handled_by);  // accepted by nobody: automatically
  EXPECT_EQ(events_after(seq),
            (Texts{"order.updated:" + order_id, "service_request.accepted:" + second->id}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_item WHERE sent_at IS NOT NULL"), 0);
  EXPECT_EQ(scalar<std::string>("SELECT COALESCE(staff_id, '-') FROM event"
                                " WHERE type = 'service_request.accepted' ORDER BY seq DESC"),
            "-");
}

// Accepted automatically into a new order: nobody on the order either.
TEST_F(ServiceRequestStoreTest, AutomaticAcceptOpensAnOrderWithoutStaff) {
  auto made = file(ServiceKind::Order, soup(1));
  ASSERT_TRUE(made);
  auto done = accept(made->id, std::nullopt);
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->order);
  EXPECT_FALSE(done->order->staff_id);
  EXPECT_FALSE(done->order->covers);
}

// Refusals of the order change leave the request pending and nothing written.
TEST_F(ServiceRequestStoreTest, RefusedAcceptLeavesTheRequestPending) {
  auto made = file(ServiceKind::Order, soup(1));
  ASSERT_TRUE(made);
  const auto seq = last_seq();

  exec("UPDATE product SET available = 0 WHERE id = 'soup'");
  auto gone = accept(made->id, waiter_);
  ASSERT_FALSE(gone);
  ASSERT_EQ(gone.error().kind(), ServiceRequestError::Kind::orders);
  ASSERT_NE(gone.error().orders()->cart(), nullptr);
  EXPECT_EQ(gone.error().orders()->cart()->field(), "productId");
  exec("UPDATE product SET available = 1 WHERE id = 'soup'");

  exec("UPDATE dining_table SET joined_to = 't2' WHERE id = 't1'");
  auto joined = accept(made->id, waiter_);
  ASSERT_FALSE(joined);
  ASSERT_EQ(joined.error().kind(), ServiceRequestError::Kind::orders);
  EXPECT_EQ(joined.error().orders()->kind(), orders::OrderError::Kind::table_joined);

  EXPECT_EQ(scalar<std::string>("SELECT status FROM service_request"), "pending");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
  EXPECT_EQ(last_seq(), seq);
}

// A request leaves `pending` once: a second accept or dismiss is `handled`, an unknown id
// `not_found`, and neither writes anything.
TEST_F(ServiceRequestStoreTest, HandledRequestsStayAsTheyAre) {
  auto call = file(ServiceKind::Call);
  auto bill = file(ServiceKind::Bill);
  ASSERT_TRUE(call && bill);
  auto dismissed = dismiss(call->id);
  ASSERT_TRUE(dismissed);
  EXPECT_EQ(dismissed->status, ServiceStatus::Dismissed);
  EXPECT_EQ(dismissed->handled_by, waiter_);
  EXPECT_EQ(dismissed->handled_at, kNow + 9);
  ASSERT_TRUE(accept(bill->id, waiter_));
  const auto seq = last_seq();

  struct Case {
    const char* name;
    std::string id;
    bool by_accept;
    ServiceRequestError::Kind kind;
  };
  const Case cases[] = {
      {"dismiss a dismissed call", call->id, false, ServiceRequestError::Kind::handled},
      {"accept a dismissed call", call->id, true, ServiceRequestError::Kind::handled},
      {"dismiss an accepted bill", bill->id, false, ServiceRequestError::Kind::handled},
      {"accept an accepted bill", bill->id, true, ServiceRequestError::Kind::handled},
      {"dismiss nothing", "nope", false, ServiceRequestError::Kind::not_found},
      {"accept nothing", "nope", true, ServiceRequestError::Kind::not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.by_accept) {
      auto r = accept(c.id, waiter_);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), c.kind);
    } else {
      auto r = dismiss(c.id);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), c.kind);
    }
  }
  EXPECT_EQ(last_seq(), seq);
  EXPECT_EQ(scalar<std::string>("SELECT handled_by FROM service_request WHERE id = ?", call->id),
            waiter_);
}

// Someone else handles the request between the pending check and the change (a trigger plays
// that other device). The acceptance writes the order in between, so its change of the request
// must itself insist on `pending`; the dismissal has no such window, but a change that finds no
// row is still `handled`, never a second handling. Neither appends an event.
TEST_F(ServiceRequestStoreTest, ARaceLostBetweenCheckAndChangeIsHandled) {
  auto call = file(ServiceKind::Call);
  auto order = file(ServiceKind::Order, soup(1));
  ASSERT_TRUE(call && order);
  const auto seq = last_seq();

  exec(
      "CREATE TRIGGER other_device AFTER INSERT ON orders BEGIN"
      " UPDATE service_request SET status = 'dismissed', handled_by = NULL"
      " WHERE kind = 'order'; END");
  auto accepted = accept(order->id, waiter_);
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().kind(), ServiceRequestError::Kind::handled);
  exec("DROP TRIGGER other_device");

  exec(
      "CREATE TRIGGER other_device BEFORE UPDATE OF status ON service_request"
      " WHEN NEW.status <> 'pending' AND OLD.status = 'pending' BEGIN"
      " UPDATE service_request SET status = 'accepted' WHERE id = OLD.id;"
      " SELECT RAISE(IGNORE); END");
  auto dismissed = dismiss(call->id);
  ASSERT_FALSE(dismissed);
  EXPECT_EQ(dismissed.error().kind(), ServiceRequestError::Kind::handled);

  EXPECT_EQ(last_seq(), seq);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);  // the accept's transaction was dropped
  EXPECT_EQ(scalar<std::string>("SELECT status FROM service_request WHERE id = ?", order->id),
            "pending");
}

// Oldest first, ties by id; a status filters; the limit cuts.
TEST_F(ServiceRequestStoreTest, ListingIsOldestFirstByTimeThenId) {
  exec(
      "INSERT INTO service_request (id, table_id, kind, status, created_at) VALUES"
      " ('b', 't1', 'call', 'pending', 5), ('a', 't1', 'bill', 'pending', 5),"
      " ('c', 't2', 'call', 'dismissed', 3), ('d', 't2', 'bill', 'accepted', 9)");
  auto conn = store().acquire();
  ASSERT_TRUE(conn);
  const auto ids = [&](std::optional<ServiceStatus> status, std::int64_t limit) {
    Texts out;
    auto list = service_requests::list(**conn, status, limit);
    EXPECT_TRUE(list);
    if (list) {
      for (const auto& r : *list) out.push_back(r.id);
    }
    return out;
  };
  EXPECT_EQ(ids(std::nullopt, 100), (Texts{"c", "a", "b", "d"}));
  EXPECT_EQ(ids(ServiceStatus::Pending, 100), (Texts{"a", "b"}));
  EXPECT_EQ(ids(ServiceStatus::Accepted, 100), (Texts{"d"}));
  EXPECT_EQ(ids(std::nullopt, 2), (Texts{"c", "a"}));
}

// Stored lists that do not read come back empty; the request itself still reads.
TEST_F(ServiceRequestStoreTest, UnreadableStoredListsReadAsEmpty) {
  exec(
      "INSERT INTO service_request (id, table_id, kind, lines, items, created_at) VALUES"
      " ('x', 't1', 'order', '{}', '[1]', 1)");
  auto conn = store().acquire();
  ASSERT_TRUE(conn);
  auto got = service_requests::get(**conn, "x");
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  EXPECT_TRUE((*got)->lines.empty());
  EXPECT_TRUE((*got)->items.empty());
  EXPECT_EQ((*got)->kind, ServiceKind::Order);
}

}  // namespace
}  // namespace kelpo::store
