#include "devices/text.hpp"

#include <cctype>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.hpp"
#include "devices/utf8.hpp"

namespace kelpo::devices::text {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::size_t length(std::string_view text) { return utf8::decode(text).size(); }

std::string_view prefix(std::string_view text, std::size_t count) {
  const auto scalars = utf8::decode(text);
  if (count >= scalars.size()) return text;
  return text.substr(0, scalars[count].offset);
}

std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  const std::size_t w = width == 0 ? 1 : width;
  // Words as byte ranges with their lengths in characters.
  struct Word {
    std::string_view bytes;
    std::size_t chars;
  };
  std::vector<Word> words;
  const auto scalars = utf8::decode(text);
  std::size_t start = 0;
  std::size_t chars = 0;
  bool in_word = false;
  for (const auto& s : scalars) {
    if (is_white_space(s.value)) {
      if (in_word) words.push_back({text.substr(start, s.offset - start), chars});
      in_word = false;
    } else {
      if (!in_word) {
        start = s.offset;
        chars = 0;
        in_word = true;
      }
      ++chars;
    }
  }
  if (in_word) words.push_back({text.substr(start), chars});

  std::vector<std::string> lines;
  std::string line;
  std::size_t line_chars = 0;
  auto emit = [&] {
    lines.push_back(std::move(line));
    line.clear();
    line_chars = 0;
  };
  for (Word word : words) {
    while (word.chars > w) {
      if (line_chars > 0) emit();
      const std::string_view head = prefix(word.bytes, w);
      lines.emplace_back(head);
      word.bytes.remove_prefix(head.size());
      word.chars -= w;
    }
    if (line_chars > 0 && line_chars + 1 + word.chars > w) emit();
    if (line_chars > 0) {
      line += ' ';
      ++line_chars;
    }
    line += word.bytes;
    line_chars += word.chars;
  }
  if (line_chars > 0) emit();
  return lines;
}

MoneyFormat money_format(std::string_view currency, std::uint8_t digits) {
  if (currency == "EUR") return {"\u20ac", '.', ',', digits};
  if (currency == "COP" || currency == "ARS" || currency == "CLP") return {"$", '.', ',', digits};
  if (currency == "PEN") return {"S/", ',', '.', digits};
  if (currency == "GTQ") return {"Q", ',', '.', digits};
  return {"$", ',', '.', digits};
}

std::string format_money(const MoneyFormat& format, std::int64_t cents) {
  // The magnitude as unsigned, so that the most negative amount has one too.
  const std::uint64_t magnitude =
      cents < 0 ? ~static_cast<std::uint64_t>(cents) + 1 : static_cast<std::uint64_t>(cents);
  // Beyond 19 fraction digits 10^digits exceeds every magnitude: the whole part is 0.
  std::uint64_t whole = 0;
  std::uint64_t fraction = magnitude;
  if (format.digits <= 19) {
    std::uint64_t p = 1;
    for (unsigned i = 0; i < format.digits; ++i) p *= 10;
    whole = magnitude / p;
    fraction = magnitude % p;
  }

  const std::string digits = std::to_string(whole);
  std::string out;
  if (cents < 0) out += '-';
  out += format.symbol;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += format.thousands;
    out += digits[i];
  }
  if (format.digits > 0) {
    out += format.decimal;
    std::string frac = std::to_string(fraction);
    if (frac.size() < format.digits) out.append(format.digits - frac.size(), '0');
    out += frac;
  }
  return out;
}

bool is_english(std::string_view locale) { return !locale.starts_with("es"); }

std::string_view change_label(bool english, bool removed) {
  if (!removed) return "EXTRA";
  return english ? "NO" : "SIN";
}

namespace {

// Whether the name already begins with the word "Mesa" or "Table" (any letter case), as a
// whole word: "Mesa 1" and "table 4" do, "Mesanine" and "5" do not.
bool names_itself_a_table(std::string_view name) {
  for (std::string_view word : {std::string_view("mesa"), std::string_view("table")}) {
    if (name.size() < word.size() || !core::text::ascii_iequal(name.substr(0, word.size()), word)) {
      continue;
    }
    if (name.size() == word.size()) return true;
    const auto next = static_cast<unsigned char>(name[word.size()]);
    if (!std::isalpha(next) && next < 0x80) return true;
  }
  return false;
}

}  // namespace

std::string order_type_label(bool english, std::string_view order_type,
                             const std::optional<std::string>& table_name,
                             std::optional<std::int64_t> covers) {
  if (order_type == "delivery") return english ? "Delivery" : "Domicilio";
  if (order_type != "dine_in") return english ? "Takeout" : "Para llevar";
  std::string label;
  if (table_name) {
    // A table named "Mesa 1" prints as itself, not as "Mesa Mesa 1".
    label = names_itself_a_table(*table_name) ? *table_name
                                              : (english ? "Table " : "Mesa ") + *table_name;
  } else {
    label = english ? "Dine-in" : "Comedor";
  }
  if (covers) {
    label += " \u00b7 " + std::to_string(*covers) + (english ? " guests" : " personas");
  }
  return label;
}

std::string to_lower(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::string out;
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string to_upper(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::string out;
  u.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace kelpo::devices::text
