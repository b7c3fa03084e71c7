#pragma once

// A hub with a kitchen printer and a receipt printer that opens the drawer (loopback printers
// that count what reaches them), an open shift and an open order, whose store can be copied as a
// request's first commit lands: what a hub stopped right after that commit leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "devices/escpos.hpp"
#include "devices/loopback_printer.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/hub.hpp"
#include "hub/routes/order_send.hpp"
#include "hub/routes/orders.hpp"
#include "hub/routes/payments.hpp"
#include "hub/routes/printers.hpp"
#include "hub/routes/service_requests.hpp"
#include "hub/staff_hub_fixture.hpp"
#include "store/failing_statement.hpp"
#include "store/store.hpp"

namespace kelpo::hub::testing {

// Every connection the tests open knows `kelpo_fail` (a write the disk refuses).
inline const bool kFailingFunction = (store::testing::add_failing_function(), true);

// What a stop of the hub right after a request's first commit leaves: the test copies the
// database as that commit lands (a listener of the store's commits), lets the request finish on
// the running hub, then starts a hub on the copy (a later start, with the print jobs the copy
// still owes run first) and sends the request again with its key. A kitchen printer and a
// receipt printer that also opens the drawer count what reaches them. A table tablet in kitchen
// mode (`tabk`, at table `t`) files guests' orders, which go to the kitchen as they are filed.
class CommittedWork : public StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_orders(table);
    routes::add_order_send(table);
    routes::add_payments(table);
    routes::add_service_requests(table);
    routes::add_printers(table);
  }

  void SetUp() override {
    StaffHubTest::SetUp();
    exec(
        "INSERT INTO location (id, name, currency, currency_digits, timezone, locale, "
        "tax_inclusive, created_at) VALUES ('loc', 'Kelpo', 'USD', 2, 'UTC', 'en-US', 0, 1)");
    exec("INSERT INTO setting (key, value) VALUES ('inventory', '{\"enabled\":false}')");
    exec("INSERT INTO category (id, name, color, created_at) VALUES ('c1', 'Food', '#000', 1)");
    exec(
        "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) "
        "VALUES ('p1', 'c1', 'Taco', 1000, 1, 1)");
    exec(
        "INSERT INTO printer (id, name, kind, address, paper_mm, is_receipt, opens_drawer, "
        "created_at, updated_at) VALUES ('kp', 'Kitchen', 'network', ?, 58, 0, 0, 1, 1), "
        "('rp', 'Front', 'network', ?, 58, 1, 1, 1, 1)",
        "127.0.0.1:" + std::to_string(kitchen_.port()),
        "127.0.0.1:" + std::to_string(front_.port()));
    exec(
        "INSERT INTO station (id, name, is_fallback, created_at, updated_at) VALUES "
        "('k', 'Grill', 1, 1, 1)");
    exec("INSERT INTO station_printer (station_id, printer_id) VALUES ('k', 'kp')");
    cal_ = add_staff("Cal", "cashier");
    mia_ = add_staff("Mia", "manager", kManagerPin);
    cal_token_ = sign_in(cal_);
    mia_token_ = sign_in(mia_, kManagerPin);
    exec(
        "INSERT INTO shift (id, number, opened_by, opening_float_cents, opened_at) "
        "VALUES ('s1', 1, ?, 0, ?)",
        cal_, kT0);
    exec(
        "INSERT INTO orders (id, number, type, status, subtotal_cents, tax_cents, total_cents, "
        "created_at, updated_at) VALUES ('o', '7', 'takeout', 'open', 1000, 0, 1000, 1, 1)");
    exec(
        "INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, "
        "unit_price_cents, subtotal_cents, tax_cents, sort) "
        "VALUES ('o-a', 'o', 'p1', 'Taco', 1, 1000, 1000, 0, 0)");
    exec("INSERT INTO area (id, name) VALUES ('hall', 'Hall')");
    exec("INSERT INTO dining_table (id, area_id, name) VALUES ('t', 'hall', 'Mesa 1')");
    exec(
        "INSERT INTO device (id, name, kind, token_hash, table_id, order_mode, created_at, "
        "updated_at) VALUES ('tabk', 'Tableta', 'table', 'hash-tabk', 't', 'kitchen', 1, 1)");
    held_store().on_events_committed([this] {
      if (!copy_armed_.exchange(false)) return;
      auto copier = held_store().connect_apart();  // a copy is no read: the readers refuse it
      ASSERT_TRUE(copier);
      ASSERT_TRUE((*copier)->query("VACUUM INTO ?", copy_path().string()).execute());
    });
  }

  std::filesystem::path copy_path() const { return copy_dir_ / "stopped.db"; }

  // A hub to start on `store` (a copy of this one's file) with the fixture's clock and replay
  // key, a new local token, no announcement and one I/O thread.
  HubConfig config_on(store::Store store, std::size_t handler_threads) {
    HubConfig config;
    config.local_token = core::new_token();
    config.replay_key = state_->replay_key;
    config.store = std::make_unique<store::Store>(std::move(store));
    config.clock = &clock_;
    config.announce = false;
    config.io_threads = 1;
    config.handler_threads = handler_threads;
    return config;
  }

  // The port of a started hub's loopback listener.
  static std::uint16_t local_port(const HubHandle& hub) {
    const auto& address = hub.local_address();
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  }

  // A router with the idempotency layer of one hub start on `state`.
  static std::unique_ptr<Router> router_on(const std::shared_ptr<ServerState>& state,
                                           const std::shared_ptr<RouteTable>& table,
                                           const std::string& start) {
    return std::make_unique<Router>(table, std::vector<Layer>{idempotency::layer(state, start)},
                                    state);
  }

  // A request of the signed-in `session`, or of the kitchen-mode tablet when none.
  static Response post(Router& router, const std::string& path, const std::string& body,
                       const std::string& key, const std::string& session) {
    Request r;
    r.method = Method::post;
    r.path = std::string(kApiPrefix) + path;
    r.headers.add("Content-Type", "application/json");
    r.headers.add("Idempotency-Key", key);
    if (session.empty()) {
      r.device = std::make_shared<CurrentDevice>(
          CurrentDevice{.id = "tabk", .kind = "table", .table_id = "t", .order_mode = "kitchen"});
    } else {
      r.headers.add("X-Staff-Session", session);
    }
    r.body = body;
    return router.handle(r);
  }

  devices::testing::LoopbackPrinter kitchen_;
  devices::testing::LoopbackPrinter front_;
  std::atomic<bool> copy_armed_ = false;
  store::testing::TempDir copy_dir_;
  std::string cal_, mia_, cal_token_, mia_token_;
};

inline bool has_pulse(const std::vector<std::uint8_t>& bytes) {
  const auto pulse = devices::escpos::drawer_pulse();
  return std::search(bytes.begin(), bytes.end(), pulse.begin(), pulse.end()) != bytes.end();
}

}  // namespace kelpo::hub::testing
