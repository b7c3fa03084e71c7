#include "hub/routes/devices.hpp"
#include "hub/api_error/record_answer.hpp"

#include <string>
#include <utility>

#include "core/devices/rules.hpp"
#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "hub/api/current_device.hpp"
#include "hub/errors/devices.hpp"
#include "hub/pairing/lan_addresses.hpp"
#include "hub/pairing/pairing_slot.hpp"
#include "hub/routes/device_online.hpp"
#include "hub/routes/device_records.hpp"
#include "store/devices/device_changes.hpp"
#include "store/devices/devices.hpp"
#include "store/setup.hpp"
#include "store/stored_hub_identity.hpp"

namespace kelpo::hub::routes {
namespace {

Result create_pairing_code(Context& ctx) {
  // The reads come first: a failed read leaves the code on show as it was. The hub's identity
  // is stored at start; one the start could not store is made now, on the writer, and stands
  // whatever the request answers.
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto stored_id, store::devices::stored_hub_id(*db));
  KELPO_TRY_ASSIGN(auto location, store::setup::location(*db));
  const bool made_at_start = stored_id.has_value();
  std::string hub_id = std::move(stored_id).value_or(std::string());
  if (!made_at_start) {
    ctx.release_db();
    KELPO_TRY(ctx.write_apart([&](store::db::WriteTransaction& tx) -> store::StoreResult<void> {
      KELPO_TRY_ASSIGN(hub_id, store::devices::hub_id(tx));
      return {};
    }));
  }
  const auto issued = ctx.hub().pairing->issue(ctx.staff().staff.id, ctx.now_ms());
  PairingCode answer{.code = issued.code,
                     .expires_at = issued.expires_at,
                     .hub_id = std::move(hub_id),
                     .hub_name = location ? std::optional(location->name) : std::nullopt,
                     .fingerprint = ctx.hub().fingerprint,
                     .addresses = lan_addresses(),
                     .port = std::nullopt};
  if (const auto port = ctx.hub().network_port.load(); port != 0) answer.port = port;
  return Response::json(201, core::json::write(answer));
}

Result cancel_pairing_code(Context& ctx) {
  ctx.hub().pairing->cancel();
  return Response::empty(204);
}

Result list_devices(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  const std::int64_t now = ctx.now_ms();
  KELPO_TRY_ASSIGN(auto devices, store::devices::list(*db));
  for (auto& device : devices) set_online(ctx.hub(), device, now);
  return Response::json(200, core::json::write(devices));
}

// The record device authentication attached, as it built it: nothing is read or recomputed.
Result current_device(Context& ctx) {
  const CurrentDevice* me = ctx.device();
  if (me == nullptr) return Response::json(200, "null");
  core::Device device{
      .id = me->id,
      .name = me->name,
      .kind = core::parse<core::DeviceKind>(me->kind).value_or(core::DeviceKind::None),
      .paired_by_name = me->paired_by_name,
      .last_seen_at = me->last_seen_at,
      .last_ip = me->last_ip,
      .online = false,
      .created_at = me->created_at,
      .table_id = me->table_id,
      .table_name = me->table_name,
      .order_mode =
          core::parse<core::OrderMode>(me->order_mode).value_or(core::OrderMode::Confirm)};
  return record_answer(200, device);
}

store::devices::DeviceChange change_of(const core::DevicePatch& patch) {
  store::devices::DeviceChange change{.name = patch.name, .order_mode = patch.order_mode};
  if (patch.table_id.is_null()) change.table_id = std::optional<std::string>();
  if (patch.table_id.has_value()) change.table_id = patch.table_id.value();
  return change;
}

Result update_device(Context& ctx, core::DevicePatch body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto patch, core::devices::validate_device_patch(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto device, store::devices::change(*tx, id, change_of(patch),
                                                       ctx.staff().staff.id, ctx.now_ms()));
  // Its presence is the realtime stream's and its last sighting's, neither of which the change
  // touches: read as the answer is written, the change committing with it.
  set_online(ctx.hub(), device, ctx.now_ms());
  return record_answer(200, device);
}

Result revoke_device(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(bool revoked,
                   store::devices::revoke(*tx, id, ctx.staff().staff.id, ctx.now_ms()));
  if (!revoked) return std::unexpected(error::no_such("device"));
  // Its connections give up their places at once, not when they next fail a request.
  ctx.after_commit([realtime = ctx.hub().realtime, id] {
    if (realtime->end_connections) realtime->end_connections(id);
  });
  return Response::empty(204);
}

}  // namespace

void add_devices(RouteTable& table) {
  const Access managers = staff(core::Permission::manage_staff);  // no override offered
  using namespace openapi;
  table.add(Route{
      .method = Method::post,
      .path = "/devices/pairing-code",
      .access = managers,
      .idempotency = Idempotency::exempt_secret_answer,  // the live code a device pairs with
      .handler = create_pairing_code,
      .operation =
          Operation{
              .id = "createPairingCode",
              .tag = "devices",
              .summary = "Shows a new 6-digit code (replacing any previous one), valid 5 minutes.",
              .responses = {response(201, {}, json(ref<PairingCode>())), error_response(403)},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/devices/pairing-code",
      .access = managers,
      .idempotency = Idempotency::exempt_changes_nothing,  // the code lives in memory only
      .handler = cancel_pairing_code,
      .operation =
          Operation{
              .id = "cancelPairingCode",
              .tag = "devices",
              .summary = "Stops showing the current code.",
              .responses = {response(204)},
          },
  });
  table.add(Route{
      .method = Method::get,
      .path = "/devices",
      .access = managers,
      .handler = list_devices,
      .operation =
          Operation{
              .id = "listDevices",
              .tag = "devices",
              .responses = {response(200, {}, json(array_of<core::Device>()))},
          },
  });
  table.add(Route{
      .method = Method::get,
      .path = "/devices/me",
      .access = device_only().also(kKds, kTable),
      .handler = current_device,
      .operation =
          Operation{
              .id = "currentDevice",
              .tag = "devices",
              .summary = "The paired device behind this request; `null` on the main POS's own UI.\n"
                         "A station screen uses it to open straight to its board.",
              .responses = {response(200, {}, json(ref_or_null<core::Device>()))},
          },
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/devices/{id}",
      .access = managers,
      .handler = update_device,
      .operation =
          Operation{
              .id = "updateDevice",
              .tag = "devices",
              .request_body = body(ref<core::DevicePatch>()),
              .responses = {response(200, {}, json(ref<core::Device>())), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/devices/{id}",
      .access = managers,
      .handler = revoke_device,
      .operation =
          Operation{
              .id = "revokeDevice",
              .tag = "devices",
              .summary = "Revokes a device: its token stops working on the next request.",
              .responses = {response(204), error_response(404)},
          },
  });
}

}  // namespace kelpo::hub::routes
