#include <gtest/gtest.h>

#include "devices/escpos.hpp"
#include "devices/text.hpp"
#include "listing.hpp"

namespace kelpo::devices {
namespace {

using escpos::Bytes;
using testing::listing;

TEST(MoneyFormat, AmountsFollowTheCurrencyStyle) {
  struct Case {
    const char* currency;
    std::uint8_t digits;
    std::int64_t cents;
    const char* printed;
  } cases[] = {
      {"USD", 2, 123456, "$1,234.56"},
      {"USD", 2, -5, "-$0.05"},
      {"USD", 2, 0, "$0.00"},
      {"EUR", 2, 123456, "\u20ac1.234,56"},
      {"CLP", 0, 1500000, "$1.500.000"},
      {"PEN", 2, 990, "S/9.90"},
      {"GTQ", 2, 100000, "Q1,000.00"},
      {"MXN", 2, 99, "$0.99"},
      {"USD", 2, INT64_MIN, "-$92,233,720,368,547,758.08"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::format_money(text::money_format(c.currency, c.digits), c.cents), c.printed)
        << c.currency << " " << c.cents;
  }
}

TEST(WordWrap, WrapsAtTheWidthAndCutsLongWords) {
  const std::string seventy(70, 'x');
  EXPECT_EQ(text::wrap(seventy + " ab", 32),
            (std::vector<std::string>{std::string(32, 'x'), std::string(32, 'x'), "xxxxxx ab"}));
  EXPECT_EQ(text::wrap("a  b\t\tc\nd", 32), (std::vector<std::string>{"a b c d"}));
  EXPECT_EQ(text::wrap("   ", 32), std::vector<std::string>{});
  EXPECT_EQ(text::wrap("one two three", 7), (std::vector<std::string>{"one two", "three"}));
  EXPECT_EQ(text::wrap("\u00e1\u00e9\u00ed\u00f3", 2),
            (std::vector<std::string>{"\u00e1\u00e9", "\u00ed\u00f3"}));
}

TEST(Language, SpanishOnlyForLocalesBeginningWithEs) {
  EXPECT_FALSE(text::is_english("es"));
  EXPECT_FALSE(text::is_english("es-MX"));
  EXPECT_TRUE(text::is_english("ES"));
  EXPECT_TRUE(text::is_english("en"));
  EXPECT_TRUE(text::is_english(""));
}

// The word a receipt and a kitchen ticket print before a changed ingredient: an added one is
// "EXTRA" in both languages, a left-out one "SIN" in Spanish (locales beginning with "es").
TEST(ChangeLabel, WordByChangeAndLanguage) {
  const struct {
    const char* locale;
    bool removed;
    const char* word;
  } cases[] = {
      {"es-MX", false, "EXTRA"},
      {"es-MX", true, "SIN"},
      {"en", false, "EXTRA"},
      {"en", true, "NO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::change_label(text::is_english(c.locale), c.removed), c.word)
        << c.locale << (c.removed ? " removed" : " added");
  }
}

TEST(OrderTypeLabel, NamesTypeTableAndGuests) {
  EXPECT_EQ(text::order_type_label(true, "dine_in", std::nullopt, 4), "Dine-in \u00b7 4 guests");
  EXPECT_EQ(text::order_type_label(false, "dine_in", "5", 2), "Mesa 5 \u00b7 2 personas");
  EXPECT_EQ(text::order_type_label(true, "takeout", std::nullopt, 3), "Takeout");
  EXPECT_EQ(text::order_type_label(false, "delivery", "5", 3), "Domicilio");
}

// A table's name that already says it is a table is not prefixed a second time.
TEST(OrderTypeLabel, NeverDoublesTheWordForTable) {
  struct Case {
    bool english;
    std::string name;
    std::string label;
  };
  const Case cases[] = {
      {false, "Mesa 1", "Mesa 1"},
      {true, "Mesa 1", "Mesa 1"},
      {true, "Table 4", "Table 4"},
      {false, "table 4", "table 4"},
      {false, "MESA", "MESA"},
      {false, "Mesa-2", "Mesa-2"},
      {false, "Mesanine", "Mesa Mesanine"},
      {true, "Terrace 2", "Table Terrace 2"},
      {false, "12", "Mesa 12"},
      {false, "Mesaña", "Mesa Mesaña"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::order_type_label(c.english, "dine_in", c.name, std::nullopt), c.label)
        << c.name;
  }
  EXPECT_EQ(text::order_type_label(false, "dine_in", "Mesa 1", 2), "Mesa 1 · 2 personas");
}

TEST(Cp1252, MapsLatin1AndNineTypographicCharacters) {
  EXPECT_EQ(escpos::encode_cp1252("\u20ac\u2013\u2122\u00f1A"),
            (Bytes{0x80, 0x96, '?', 0xF1, 'A'}));
  EXPECT_EQ(escpos::encode_cp1252("\u2018\u2019\u201c\u201d\u2022\u2026\u2014"),
            (Bytes{0x91, 0x92, 0x93, 0x94, 0x95, 0x85, 0x97}));
}

// Printed text never carries commands: control characters of any range come out as "?".
TEST(Cp1252, ControlCharactersPrintAsQuestionMarks) {
  const std::string hostile =
      std::string("x") + '\x1b' + "p" + '\x00' + '\x19' + '\xfa' + '\x1d' + "V" + '\x7f' + "\u0085";
  EXPECT_EQ(escpos::encode_cp1252(hostile),
            (Bytes{'x', '?', 'p', '?', '?', '?', '?', 'V', '?', '?'}));
  escpos::Doc doc(32);
  doc.text_line("note " + std::string("\x1b\x70\x00\x19\xfa", 5));
  const Bytes bytes = std::move(doc).take();
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin(escpos::cmd::kDrawerPulse),
                        std::end(escpos::cmd::kDrawerPulse)),
            bytes.end());
}

TEST(Layout, TextLinesIndentAndWrap) {
  escpos::Doc doc(10);
  doc.text_line("  ab cd efgh ij");
  doc.text_line("");
  doc.text_line("   ");
  EXPECT_EQ(listing(std::move(doc).take()), "|  ab cd|\n|  efgh ij|\n||\n");
}

TEST(Layout, TwoColumnsEndAtTheRightMargin) {
  escpos::Doc doc(20);
  doc.two_columns("Tea", "$1.00");
  doc.two_columns("  Discount", "-$0.50");
  doc.two_columns("A very long item name", "$10.00");
  doc.double_size();
  doc.two_columns("TOT", "$9.50");
  doc.two_columns("TOTAL", "$9.50");
  doc.rule('=');
  EXPECT_EQ(listing(std::move(doc).take()),
            "|Tea            $1.00|\n"
            "|  Discount    -$0.50|\n"
            "|A very long item|\n"
            "|name          $10.00|\n"
            "[double]\n"
            "|TOT  $9.50|\n"
            "|TOTAL|\n"
            "|     $9.50|\n"
            "|==========|\n");
}

TEST(Layout, ARightTextAsWideAsTheLineStillGetsOneSpace) {
  escpos::Doc doc(8);
  doc.two_columns("ab", "12345678");
  EXPECT_EQ(listing(std::move(doc).take()), "|ab|\n| 12345678|\n");
}

TEST(DrawerPulse, IsExactlyTheFivePulseBytes) {
  EXPECT_EQ(escpos::drawer_pulse(), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
}

TEST(PaperWidth, NarrowPaperGets32Characters) {
  EXPECT_EQ(escpos::width_for_paper(58), 32u);
  EXPECT_EQ(escpos::width_for_paper(80), 48u);
}

}  // namespace
}  // namespace kelpo::devices
