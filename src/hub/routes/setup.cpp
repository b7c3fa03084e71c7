#include "hub/routes/setup.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/json/write.hpp"
#include "core/setup/location.hpp"
#include "core/setup/records.hpp"
#include "core/setup/rules.hpp"
#include "core/staff/pin_hasher.hpp"
#include "hub/api_error/api_error.hpp"
#include "hub/errors/pins.hpp"
#include "hub/routes/setup_status.hpp"
#include "store/setup.hpp"

namespace kelpo::hub::routes {

namespace {

Result get_setup(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto location, store::setup::location(*db));
  SetupStatus status{.completed = location.has_value(), .location = std::move(location)};
  return Response::json(200, core::json::write(status));
}

Result complete_setup(Context& ctx, core::SetupInput input) {
  // Validation is answered before any hashing or database work.
  KELPO_TRY_ASSIGN(auto setup, core::setup::validate_setup_input(std::move(input)));

  // The Argon2 hash runs on the hub's hashing pool; this handler waits for it.
  std::string pin_hash;
  try {
    KELPO_TRY_ASSIGN(pin_hash, ctx.pin_hasher().hash(setup.owner_pin));
  } catch (const std::exception&) {
    return std::unexpected(error::internal_error());
  }

  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto location, store::setup::run(*tx, setup, pin_hash));
  if (!location)
    return std::unexpected(ApiError(409, "already_set_up", "This hub has already been set up"));
  return Response::json(201, core::json::write(*location));
}

}  // namespace

void add_setup(RouteTable& table) {
  table.add(Route{
      .method = Method::get,
      .path = "/setup",
      .access = device_only().also(kKds, kTable),
      .handler = get_setup,
      .operation =
          openapi::Operation{
              .id = "getSetup",
              .tag = "setup",
              .summary = "Whether first-run setup has been completed.",
              .responses = {openapi::response(200, {}, openapi::json(openapi::ref<SetupStatus>()))},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/setup",
      .access = device_only(),
      .handler = complete_setup,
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
          },
  });
}

}  // namespace kelpo::hub::routes
