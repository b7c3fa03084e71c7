#include "store/online/online_orders_json.hpp"

#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace kelpo::store::online_orders {

std::expected<std::vector<core::OnlineLine>, core::json::ReadError> parse_lines_json(
    std::string_view text) {
  return core::json::read<std::vector<core::OnlineLine>>(text);
}

StoreResult<std::vector<core::OnlineLine>> read_lines_column(std::string_view text) {
  auto lines = parse_lines_json(text);
  if (!lines) return std::unexpected(StoreError::json(kLinesContext, lines.error().text()));
  return std::move(*lines);
}

std::string write_lines_json(const std::vector<core::OnlineLine>& lines) {
  return core::json::write(lines);
}

}  // namespace kelpo::store::online_orders
