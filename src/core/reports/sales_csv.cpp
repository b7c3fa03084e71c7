#include "core/reports/sales_csv.hpp"

#include <string>

namespace kelpo::core::reports {

std::string format_amount(std::int64_t amount, int digits) {
  // The magnitude as unsigned, so that the most negative amount has one too.
  const std::uint64_t magnitude =
      amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  std::string number = std::to_string(magnitude);
  std::string text = amount < 0 ? "-" : "";
  if (digits <= 0) return text + number;

  const auto decimals = static_cast<std::size_t>(digits);
  if (number.size() <= decimals) number.insert(0, decimals + 1 - number.size(), '0');
  text.append(number, 0, number.size() - decimals);
  text += '.';
  text.append(number, number.size() - decimals, decimals);
  return text;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string{text};
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_text_cell(std::string_view text) {
  if (!text.empty() && std::string_view{"=+-@"}.find(text.front()) != std::string_view::npos) {
    return "'" + std::string{text};
  }
  return std::string{text};
}

std::vector<std::string> collect_csv_fields(std::span<const std::string> fields) {
  std::vector<std::string> escaped;
  escaped.reserve(fields.size());
  for (const std::string& field : fields) escaped.push_back(csv_field(field));
  return escaped;
}

std::string csv_row(std::span<const std::string> fields) {
  std::string row;
  const std::vector<std::string> escaped = collect_csv_fields(fields);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (i > 0) row += ',';
    row += escaped[i];
  }
  return row;
}

std::string csv_document(std::span<const std::string> headers,
                         std::span<const std::vector<std::string>> rows) {
  std::string document = "\xEF\xBB\xBF";
  document += csv_row(headers);
  document += "\r\n";
  for (const auto& row : rows) {
    document += csv_row(row);
    document += "\r\n";
  }
  return document;
}

std::vector<std::vector<std::string>> sales_csv_rows(std::span<const BreakdownLine> lines,
                                                     int digits) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(lines.size());
  for (const BreakdownLine& line : lines) {
    rows.push_back({csv_text_cell(line.label), std::to_string(line.quantity),
                    format_amount(line.net_cents, digits)});
  }
  return rows;
}

}  // namespace kelpo::core::reports
