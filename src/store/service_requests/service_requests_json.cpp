#include "store/service_requests/service_requests_json.hpp"

#include "core/json/read.hpp"

namespace kelpo::store::service_requests {

std::expected<std::vector<core::CartLine>, core::json::ReadError> parse_lines_json(
    std::string_view text) {
  return core::json::read<std::vector<core::CartLine>>(text);
}

std::expected<std::vector<core::RequestItem>, core::json::ReadError> parse_items_json(
    std::string_view text) {
  return core::json::read<std::vector<core::RequestItem>>(text);
}

std::vector<core::CartLine> lines_or_empty(std::string_view text) {
  return parse_lines_json(text).value_or(std::vector<core::CartLine>{});
}

std::vector<core::RequestItem> items_or_empty(std::string_view text) {
  return parse_items_json(text).value_or(std::vector<core::RequestItem>{});
}

}  // namespace kelpo::store::service_requests
