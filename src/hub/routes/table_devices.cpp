#include "hub/routes/table_devices.hpp"

#include <string>
#include <utility>

#include "core/json/write.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/staff_auth.hpp"
#include "hub/cause_line.hpp"
#include "hub/errors/devices.hpp"
#include "hub/errors/floor.hpp"
#include "hub/errors/orders.hpp"
#include "hub/routes/device_online.hpp"
#include "store/devices/device_changes.hpp"
#include "store/devices/devices.hpp"
#include "store/floor/floor.hpp"
#include "store/orders/order_read.hpp"

// The routes a table tablet calls about itself. A manager standing at the tablet approves each
// action with a PIN in that request's body; there is no unlocked state between calls.
namespace kelpo::hub::routes {
namespace {

using store::devices::DeviceError;

// Admits only a paired table tablet, before any body is read.
std::expected<const CurrentDevice*, ApiError> table_device(Context& ctx) {
  const CurrentDevice* me = ctx.device();
  if (me == nullptr || me->kind != core::to_text(core::DeviceKind::Table)) {
    return std::unexpected(ApiError(403, "forbidden", "Only a table or room tablet can do this"));
  }
  return me;
}

// Checks the PIN under the tablet's own lockout key. A wrong PIN that locks the tablet writes
// the audit row of that lockout; its failure is logged and does not change the answer.
std::expected<core::Staff, ApiError> manager_of(Context& ctx, const CurrentDevice& tablet,
                                                std::string_view pin) {
  const auto on_lockout = [&](const core::PinAttempts::Lockout& lockout) {
    // Apart from the request's work: the row stands though the answer is the refusal.
    auto written = ctx.write_apart([&](store::db::WriteTransaction& tx) {
      return store::devices::record_pin_lockout(tx, tablet.id, lockout.count, lockout.lock_ms,
                                                ctx.now_ms());
    });
    if (!written) write_cause_line("store error: ", written.error().text());
  };
  return staff_auth::check_manager_pin(ctx.pin_check(), "device:" + tablet.id, pin, on_lockout);
}

// Status only: the guest sees the dishes of the table's open order and how far they are.
Result table_order(Context& ctx) {
  KELPO_TRY_ASSIGN(const CurrentDevice* tablet, table_device(ctx));
  KELPO_TRY_ASSIGN(auto snapshot, ctx.store().begin_read());
  KELPO_TRY_ASSIGN(auto order, store::orders::guest_order_for_table(snapshot, tablet->table_id));
  const core::TableOrder answer{tablet->table_id, tablet->table_name, std::move(order)};
  return Response::json(200, core::json::write(answer));
}

Result manager_pin(Context& ctx) {
  KELPO_TRY_ASSIGN(const CurrentDevice* tablet, table_device(ctx));
  KELPO_TRY_ASSIGN(auto body, read_json_body<core::ManagerPinInput>(ctx.request()));
  KELPO_TRY_ASSIGN(auto manager, manager_of(ctx, *tablet, body.pin));
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto tables, store::devices::table_choices(*db));
  const core::ManagerCheck answer{std::move(manager.id), std::move(manager.name),
                                  std::move(tables)};
  return Response::json(200, core::json::write(answer));
}

Result unpair(Context& ctx) {
  KELPO_TRY_ASSIGN(const CurrentDevice* tablet, table_device(ctx));
  KELPO_TRY_ASSIGN(auto body, read_json_body<core::ManagerPinInput>(ctx.request()));
  KELPO_TRY_ASSIGN(auto manager, manager_of(ctx, *tablet, body.pin));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  // A tablet revoked meanwhile is unpaired all the same: the answer does not depend on it.
  KELPO_TRY(store::devices::revoke(*tx, tablet->id, manager.id, ctx.now_ms()));
  // Its connections give up their places at once; this one after its answer.
  ctx.after_commit([realtime = ctx.hub().realtime, id = tablet->id] {
    if (realtime->end_connections) realtime->end_connections(id);
  });
  return Response::empty(204);
}

Result move(Context& ctx) {
  KELPO_TRY_ASSIGN(const CurrentDevice* tablet, table_device(ctx));
  KELPO_TRY_ASSIGN(auto body, read_json_body<core::TableDevicePatch>(ctx.request()));
  KELPO_TRY_ASSIGN(auto manager, manager_of(ctx, *tablet, body.pin));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(bool live, store::floor::table_exists(*tx, body.table_id));
  if (!live) return std::unexpected(DeviceError(DeviceError::Kind::unknown_table));
  KELPO_TRY_ASSIGN(auto device, store::devices::set_table(*tx, tablet->id, body.table_id,
                                                          manager.id, ctx.now_ms()));
  if (!device) return std::unexpected(DeviceError(DeviceError::Kind::not_found));
  // Its presence is the realtime stream's and its last sighting's, which the move leaves alone.
  set_online(ctx.hub(), *device, ctx.now_ms());
  return Response::json(200, core::json::write(*device));
}

}  // namespace

void add_table_devices(RouteTable& table) {
  // Registers, phones and the main POS reach the handler, whose own guard tells them that only a
  // tablet can do this; station screens are turned away by their allow-list before it.
  const Access tablets = device_only().also(kTable);
  using namespace openapi;
  // The three manager-PIN routes share one lockout per tablet and the PIN hashing queue, so each
  // may answer either refusal.
  const ResponseDoc pin_queue_full =
      error_response(503, "`busy` while the PIN hashing queue is full; `details.retryAfterMs`");
  table.add(Route{
      .method = Method::get,
      .path = "/devices/me/order",
      .access = tablets,
      .handler = table_order,
      .operation =
          Operation{
              .id = "tableDeviceOrder",
              .tag = "devices",
              .summary = "A guest tablet's table and its open order, as status only: no prices,\n"
                         "no staff, no other tables.",
              .responses = {response(200, {}, json(ref<core::TableOrder>())), error_response(403)},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/devices/me/manager-pin",
      .access = tablets,
      .handler = manager_pin,
      .operation =
          Operation{
              .id = "tableDeviceManagerPin",
              .tag = "devices",
              .summary =
                  "A manager unlocks a guest tablet (to move it or leave guest mode). The\n"
                  "PIN can be any owner's or manager's; five wrong PINs lock the tablet out\n"
                  "for a minute. Returns the tables it can move to.",
              .request_body = body(ref<core::ManagerPinInput>()),
              .responses = {response(200, {}, json(ref<core::ManagerCheck>())),
                            error_response(401, "`invalid_pin`"),
                            error_response(429, "`too_many_attempts`"), pin_queue_full},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/devices/me/unpair",
      .access = tablets,
      .handler = unpair,
      .operation =
          Operation{
              .id = "unpairTableDevice",
              .tag = "devices",
              .summary = "A manager unpairs the guest tablet from the tablet itself: its token\n"
                         "stops working right away.",
              .request_body = body(ref<core::ManagerPinInput>()),
              .responses = {response(204), error_response(401, "`invalid_pin`"),
                            error_response(429, "`too_many_attempts`"), pin_queue_full},
          },
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/devices/me",
      .access = tablets,
      .handler = move,
      .operation =
          Operation{
              .id = "moveTableDevice",
              .tag = "devices",
              .summary = "A manager moves the guest tablet to another table, from the tablet.",
              .request_body = body(ref<core::TableDevicePatch>()),
              .responses = {response(200, {}, json(ref<core::Device>())),
                            error_response(401, "`invalid_pin`"), error_response(422),
                            error_response(429, "`too_many_attempts`"), pin_queue_full},
          },
  });
}

}  // namespace kelpo::hub::routes
