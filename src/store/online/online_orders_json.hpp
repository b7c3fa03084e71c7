#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.hpp"
#include "core/online/records.hpp"
#include "store/store_error.hpp"

// The stored lines of an online pre-order (`plugin_kelpo_online_order`.`lines`): one JSON array
// of `OnlineLine` objects, written once by the intake and read again at every row read.
namespace kelpo::store::online_orders {

// The column's name in the store's JSON error.
inline constexpr const char* kLinesContext = "online_order.lines";

// The column's text as a list of lines: exactly one array, white space (space, tab, line feed,
// carriage return) around it, at most 127 levels of nesting; the first bad line fails all.
std::expected<std::vector<core::OnlineLine>, core::json::ReadError> parse_lines_json(
    std::string_view text);

// What a pre-order row read does with the column: a text that does not read fails the row
// with the JSON error of "online_order.lines".
StoreResult<std::vector<core::OnlineLine>> read_lines_column(std::string_view text);

// The intake's text of a pre-order's lines: `[` elements `]` without white space, each element
// the six cart line members followed by `name`, every member written (null when empty).
// Writing records held in memory cannot fail.
std::string write_lines_json(const std::vector<core::OnlineLine>& lines);

}  // namespace kelpo::store::online_orders
