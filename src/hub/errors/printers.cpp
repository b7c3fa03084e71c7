#include "hub/errors/printers.hpp"

#include <utility>

#include "core/json/write.hpp"

namespace kelpo::hub::error {

Response print_outcome(const std::vector<core::PrintFailure>& failures) {
  if (failures.empty()) return Response::empty(204);
  core::json::Json details = core::json::Json::object();
  details["printErrors"] = core::json::to_json(failures);
  return ApiError(503, "printer_error",
                  failures.front().printer_name + " didn't print: " + failures.front().message)
      .with_details(std::move(details));
}

}  // namespace kelpo::hub::error
