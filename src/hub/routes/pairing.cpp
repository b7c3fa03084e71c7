#include "hub/routes/pairing.hpp"

#include <string>
#include <utility>
#include <variant>

#include "core/devices/rules.hpp"
#include "core/json/write.hpp"
#include "hub/api/token.hpp"
#include "hub/errors/devices.hpp"
#include "hub/errors/floor.hpp"
#include "hub/pairing/pairing_slot.hpp"
#include "hub/routes/device_records.hpp"
#include "store/devices/device_changes.hpp"
#include "store/devices/devices.hpp"
#include "store/floor/floor.hpp"
#include "store/setup.hpp"

namespace kelpo::hub::routes {
namespace {

using store::devices::DeviceError;

// What a pairing body may bring: anyone may send one, and a route anyone may call takes no more
// body than it declares.
constexpr std::size_t kPairBodyLimit = 4 * 1024;

Result pair(Context& ctx, core::PairInput body) {
  KELPO_TRY_ASSIGN(auto input, core::devices::validate_pair_input(std::move(body)));
  // Refusals before the code is spent count as no try: the staff member's code stays usable.
  if (input.table_id) {
    KELPO_TRY_ASSIGN(auto* db, ctx.db());
    KELPO_TRY_ASSIGN(bool live, store::floor::table_exists(*db, *input.table_id));
    if (!live) return std::unexpected(DeviceError(DeviceError::Kind::unknown_table));
  }
  auto checked = ctx.hub().pairing->check(input.code, ctx.now_ms());
  if (const auto* failure = std::get_if<PairingSlot::Failure>(&checked)) {
    return std::unexpected(*failure);
  }
  const std::string paired_by = std::get<std::string>(std::move(checked));

  const std::string token = new_token();
  const std::string token_hash = auth::hash_token(token);
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto device, store::devices::insert(*tx,
                                                       {.name = input.name,
                                                        .kind = input.kind,
                                                        .token_hash = token_hash,
                                                        .paired_by = paired_by,
                                                        .address = ctx.request().peer,
                                                        .table_id = input.table_id},
                                                       ctx.now_ms()));
  // Read inside the pairing: a hub id made here is stored with it.
  KELPO_TRY_ASSIGN(auto hub_id, store::devices::hub_id(*tx));
  KELPO_TRY_ASSIGN(auto location, store::setup::location(*tx));
  const Paired answer{.device_id = std::move(device.id),
                      .token = token,
                      .hub_id = std::move(hub_id),
                      .hub_name = location ? std::optional(location->name) : std::nullopt,
                      .fingerprint = ctx.hub().fingerprint};
  return Response::json(201, core::json::write(answer));
}

}  // namespace

void add_pairing(RouteTable& table) {
  using namespace openapi;
  table.add(Route{
      .method = Method::post,
      .path = "/pair",
      .access = public_route(),
      // A code, a name and a kind, a table: a few hundred bytes.
      .body_limit = kPairBodyLimit,
      .handler = pair,
      .operation =
          Operation{
              .id = "pair",
              .tag = "devices",
              .summary = "A new device trades the code shown on the hub for its device token.\n"
                         "Public (the device has no token yet); five wrong codes void the code.",
              .request_body = body(ref<core::PairInput>()),
              .responses = {response(201, {}, json(ref<Paired>())),
                            error_response(403, "`pairing_failed` (no code, expired, or wrong)"),
                            error_response(422)},
          },
  });
}

}  // namespace kelpo::hub::routes
