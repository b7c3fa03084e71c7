#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/json/write.hpp"
#include "core/records/location.hpp"
#include "core/records/setup.hpp"
#include "core/setup_rules.hpp"
#include "hub/api_error.hpp"
#include "hub/error_map.hpp"
#include "hub/json_body.hpp"
#include "hub/routes/routes.hpp"
#include "hub/setup_status.hpp"
#include "store/setup.hpp"

namespace kelpo::hub::routes {

namespace {

Response get_setup(const ServerState& state) {
  if (!state.store) return error::internal_error();
  auto location = store::setup::location(*state.store);
  if (!location) return error::map_store_error(location.error());
  SetupStatus status{.completed = location->has_value(), .location = std::move(*location)};
  return Response::json(200, core::json::write(status));
}

Response complete_setup(const ServerState& state, const Request& request) {
  // Body, then validation: both are answered before any hashing or database work.
  auto input = read_json_body<core::SetupInput>(request);
  if (!input) return std::move(input.error());
  auto setup = core::setup::validate_setup_input(std::move(*input));
  if (!setup) return error::map_field_errors(setup.error());
  if (!state.store) return error::internal_error();

  // The Argon2 hash runs on the hub's hashing pool; this handler waits for it.
  std::string pin_hash;
  try {
    auto hashed = state.pin_hasher->hash(setup->owner_pin);
    if (!hashed) return error::map_hashing_refusal(hashed.error());
    pin_hash = std::move(*hashed);
  } catch (const std::exception&) {
    return error::internal_error();
  }

  auto tx = state.store->begin();
  if (!tx) return error::map_store_error(tx.error());
  auto location = store::setup::run(*tx, *setup, pin_hash);
  if (!location) return error::map_store_error(location.error());
  if (!*location) {
    return ApiError(409, "already_set_up", "This hub has already been set up");
  }
  if (auto committed = tx->commit(); !committed) {
    return error::map_store_error(store::StoreError(committed.error()));
  }
  return Response::json(201, core::json::write(**location));
}

}  // namespace

void add_setup(RouteTable& table, std::shared_ptr<const ServerState> state) {
  table.add(Route{
      .method = Method::get,
      .path = "/setup",
      .handler = [state](Request&) { return get_setup(*state); },
      .operation =
          openapi::Operation{
              .id = "getSetup",
              .tag = "setup",
              .summary = "Whether first-run setup has been completed.",
              .responses = {openapi::response(200, {}, openapi::json(openapi::ref<SetupStatus>()))},
              .security = openapi::Security::device,
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/setup",
      .handler = [state](Request& request) { return complete_setup(*state, request); },
      .operation =
          openapi::Operation{
              .id = "completeSetup",
              .tag = "setup",
              .summary = "Creates the restaurant, its tax rates and the owner account. Only once.",
              .parameters = {openapi::idempotency_key(
                  "Unique per logical request. The UI client adds one automatically; pass your "
                  "own to retry safely.")},
              .request_body = openapi::body(openapi::ref<core::SetupInput>()),
              .responses =
                  {openapi::response(201, {}, openapi::json(openapi::ref<core::Location>())),
                   openapi::error_response(409, "`already_set_up`"),
                   openapi::error_response(
                       422, "`validation_failed`; `details.fields` lists each problem"),
                   openapi::error_response(
                       503, "`busy` while the PIN hashing queue is full; `details.retryAfterMs`")},
              .security = openapi::Security::device,
          },
  });
}

}  // namespace kelpo::hub::routes
