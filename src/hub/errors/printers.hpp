#pragma once

#include <vector>

#include "core/orders/send_results.hpp"
#include "hub/api_error/response.hpp"
#include "hub/errors/common.hpp"

// A print request's outcome: each refusal as the API answers it (status, code, message, details).
namespace kelpo::hub::error {

// The failures of one print request: none is 204; otherwise 503 `printer_error`, the first
// failure's printer name, " didn't print: " and its message, details {"printErrors": [...]}.
Response print_outcome(const std::vector<core::PrintFailure>& failures);

// A drawer pulse's outcome: `answer` when it printed; otherwise 503 `printer_error`, "The
// drawer's printer didn't respond", details {"printErrors": [...], "printerName": ...}.
Response drawer_outcome(Response answer, const std::vector<core::PrintFailure>& failures);

}  // namespace kelpo::hub::error
