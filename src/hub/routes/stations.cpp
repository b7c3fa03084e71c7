#include "hub/routes/stations.hpp"

#include <string>

#include "core/json/write.hpp"
#include "core/kitchen/stations_rules.hpp"
#include "hub/errors/stations.hpp"
#include "store/kitchen/stations.hpp"

namespace kelpo::hub::routes {
namespace {

Response station_answer(std::uint16_t status, const core::Station& station) {
  return Response::json(status, core::json::write(station));
}

Result list_stations(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto stations, store::stations::list(*db));
  return Response::json(200, core::json::write(stations));
}

Result create_station(Context& ctx, core::StationInput body) {
  KELPO_TRY_ASSIGN(auto input, core::stations::validate_new_station(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto station,
                   store::stations::add(*tx, ctx.staff().staff.id, input, ctx.now_ms()));
  return station_answer(201, station);
}

Result update_station(Context& ctx, core::StationPatch body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto patch, core::stations::validate_station(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto station,
                   store::stations::update(*tx, ctx.staff().staff.id, id, patch, ctx.now_ms()));
  return station_answer(200, station);
}

Result archive_station(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::stations::archive(*tx, ctx.staff().staff.id, id, ctx.now_ms()));
  return Response::empty(204);
}

Result set_open(Context& ctx, bool open) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto station,
                   store::stations::set_open(*tx, ctx.staff().staff.id, id, open, ctx.now_ms()));
  return station_answer(200, station);
}

Result open_station(Context& ctx) { return set_open(ctx, true); }
Result close_station(Context& ctx) { return set_open(ctx, false); }

}  // namespace

void add_stations(RouteTable& table) {
  const Access managers = staff(core::Permission::manage_menu);  // no override offered
  using namespace openapi;
  table.add(Route{
      .method = Method::get,
      .path = "/stations",
      // Station screens list the work areas with nobody signed in.
      .access = screen_or_staff().also(kKds),
      .handler = list_stations,
      .operation =
          Operation{
              .id = "listStations",
              .tag = "stations",
              .responses = {response(200, {}, json(array_of<core::Station>()))},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/stations",
      .access = managers,
      .handler = create_station,
      .operation =
          Operation{
              .id = "createStation",
              .tag = "stations",
              .request_body = body(ref<core::StationInput>()),
              .responses = {response(201, {}, json(ref<core::Station>())), error_response(422)},
          },
  });
  table.add(Route{
      .method = Method::patch,
      .path = "/stations/{id}",
      .access = managers,
      .handler = update_station,
      .operation =
          Operation{
              .id = "updateStation",
              .tag = "stations",
              .request_body = body(ref<core::StationPatch>()),
              .responses = {response(200, {}, json(ref<core::Station>())), error_response(404),
                            error_response(422)},
          },
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/stations/{id}",
      .access = managers,
      .handler = archive_station,
      .operation =
          Operation{
              .id = "archiveStation",
              .tag = "stations",
              .summary = "Removes a work area; its categories and products go to the fallback.",
              .responses = {response(204), error_response(404),
                            error_response(409, "`fallback_station`")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/stations/{id}/open",
      .access = managers,
      .handler = open_station,
      .operation =
          Operation{
              .id = "openStation",
              .tag = "stations",
              .summary = "Opens a work area: its products sell and print there again.",
              .responses = {response(200, {}, json(ref<core::Station>())), error_response(404)},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/stations/{id}/close",
      .access = managers,
      .handler = close_station,
      .operation =
          Operation{
              .id = "closeStation",
              .tag = "stations",
              .summary =
                  "Closes a work area: its products reroute to the fallback or hide, per its "
                  "setting.",
              .responses = {response(200, {}, json(ref<core::Station>())), error_response(404),
                            error_response(409, "`fallback_station`")},
          },
  });
}

}  // namespace kelpo::hub::routes
