#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text as printed documents lay it out: word wrap, amounts in the restaurant's currency style,
// the document language and the few words shared by several documents. Pure functions; nothing
// here fails on input.
namespace kelpo::devices::text {

// Word wrap to `width` characters (Unicode scalar values; 0 counts as 1). White space of any
// Unicode kind separates words, runs of it count once; a word longer than the line is cut into
// pieces of the line's width. A text without words gives no lines.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

// Characters (Unicode scalar values) of a UTF-8 text.
std::size_t length(std::string_view text);

// The first `count` characters of a UTF-8 text.
std::string_view prefix(std::string_view text, std::size_t count);

// How amounts are written on paper.
struct MoneyFormat {
  std::string symbol;
  char thousands = ',';
  char decimal = '.';
  std::uint8_t digits = 2;

  bool operator==(const MoneyFormat&) const = default;
};

// The style of a currency code (compared exactly) with the location's fraction digits.
MoneyFormat money_format(std::string_view currency, std::uint8_t digits);

// "-" for a negative amount, the symbol, the grouped whole part, and the fraction when the
// format has digits: 123456 cents in USD is "$1,234.56", -5 is "-$0.05".
std::string format_money(const MoneyFormat& format, std::int64_t cents);

// Documents are Spanish when the locale begins with the lower-case letters "es".
bool is_english(std::string_view locale);

// The word before an ingredient left out ("NO" / "SIN") or added ("EXTRA").
std::string_view change_label(bool english, bool removed);

// "Table 4 · 3 guests", "Takeout", "Domicilio", ...; `order_type` is the order type's text. A
// table whose name already begins with the word "Mesa" or "Table" is printed by its name alone.
std::string order_type_label(bool english, std::string_view order_type,
                             const std::optional<std::string>& table_name,
                             std::optional<std::int64_t> covers);

// Full Unicode case mapping (final sigma included), as tickets print names.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace kelpo::devices::text
