#include "hub/errors/printers.hpp"

#include <utility>

#include "core/json/write.hpp"

namespace kelpo::hub::error {
namespace {

// The details of a print request's refusal.
struct PrintErrors {
  std::vector<core::PrintFailure> print_errors;
};
constexpr auto describe(core::json::For<PrintErrors>) {
  return core::json::record<PrintErrors>(
      "PrintErrorsDetails", core::json::field("printErrors", &PrintErrors::print_errors));
}

// The details of a drawer's refusal, which names its one printer.
struct DrawerPrintErrors {
  std::vector<core::PrintFailure> print_errors;
  std::string printer_name;
};
constexpr auto describe(core::json::For<DrawerPrintErrors>) {
  using core::json::field;
  return core::json::record<DrawerPrintErrors>(
      "DrawerPrintErrorsDetails", field("printErrors", &DrawerPrintErrors::print_errors),
      field("printerName", &DrawerPrintErrors::printer_name));
}

}  // namespace

Response print_outcome(const std::vector<core::PrintFailure>& failures) {
  if (failures.empty()) return Response::empty(204);
  return ApiError(503, "printer_error",
                  failures.front().printer_name + " didn't print: " + failures.front().message)
      .with_details(core::json::to_json(PrintErrors{.print_errors = failures}));
}

Response drawer_outcome(Response answer, const std::vector<core::PrintFailure>& failures) {
  if (failures.empty()) return answer;
  return ApiError(503, "printer_error", "The drawer's printer didn't respond")
      .with_details(core::json::to_json(DrawerPrintErrors{
          .print_errors = failures, .printer_name = failures.front().printer_name}));
}

}  // namespace kelpo::hub::error
