#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "core/json/error.hpp"
#include "core/orders/cart.hpp"
#include "core/service_requests/records.hpp"

// The two stored lists of a guest's service request: `service_request`.`lines` (the cart lines
// as sent) and `service_request`.`items` (the same lines priced and named, for showing).
namespace kelpo::store::service_requests {

// Each text must hold exactly one array, with only white space (space, tab, line feed, carriage
// return) around it and at most 127 levels of nesting; the first bad element fails the list.
std::expected<std::vector<core::CartLine>, core::json::ReadError> parse_lines_json(
    std::string_view text);
std::expected<std::vector<core::RequestItem>, core::json::ReadError> parse_items_json(
    std::string_view text);

// What a request row read does with the columns: a list whose text does not read is empty, and
// the request is still returned.
std::vector<core::CartLine> lines_or_empty(std::string_view text);
std::vector<core::RequestItem> items_or_empty(std::string_view text);

}  // namespace kelpo::store::service_requests
