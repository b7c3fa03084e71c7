#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/reports/breakdown.hpp"

// The sales export for spreadsheets and accounting: UTF-8 with a byte order mark, RFC 4180
// quoting, CR LF after every row, plain decimal amounts.
namespace kelpo::core::reports {

// "-" for negatives, whole units, "." and exactly `digits` decimals; no point with 0 digits.
// 123456 with 2 digits is "1234.56", -5 is "-0.05".
std::string format_amount(std::int64_t amount, int digits);

// The text as one CSV field: quoted, with inner quotes doubled, when it holds a comma, a double
// quote, CR or LF; otherwise unchanged.
std::string csv_field(std::string_view text);

// A free text (a name, a label) as a spreadsheet cell: a text starting with "=", "+", "-" or
// "@" would be opened as a formula, so it gets a leading "'" that keeps it text. Numbers the
// export writes itself (quantities, amounts) are not passed through here and stay numbers.
std::string csv_text_cell(std::string_view text);

// Every field of one row through csv_field, in order; none left out.
std::vector<std::string> collect_csv_fields(std::span<const std::string> fields);

// The fields through csv_field, joined by ","; no line end.
std::string csv_row(std::span<const std::string> fields);

// Byte order mark, header row, data rows; every row ends with CR LF.
std::string csv_document(std::span<const std::string> headers,
                         std::span<const std::vector<std::string>> rows);

// One row per breakdown line: the label as a text cell, the quantity and the net amount.
std::vector<std::vector<std::string>> sales_csv_rows(std::span<const BreakdownLine> lines,
                                                     int digits);

}  // namespace kelpo::core::reports
