#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/reports/sales_csv.hpp"

using kelpo::core::BreakdownLine;
namespace reports = kelpo::core::reports;

namespace {
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
}  // namespace

TEST(SalesCsv, FormatAmountAsPlainDecimals) {
  struct Case {
    std::int64_t amount;
    int digits;
    const char* want;
  };
  for (const Case c : {Case{123456, 2, "1234.56"},
                       {-5, 2, "-0.05"},
                       {100, 2, "1.00"},
                       {0, 2, "0.00"},
                       {-150, 2, "-1.50"},
                       {5, 3, "0.005"},
                       {1234, 0, "1234"},
                       {-1234, 0, "-1234"},
                       {0, 0, "0"},
                       {kMax, 0, "9223372036854775807"},
                       {kMin, 2, "-92233720368547758.08"}}) {
    EXPECT_EQ(reports::format_amount(c.amount, c.digits), c.want) << c.amount << "/" << c.digits;
  }
}

TEST(SalesCsv, FieldQuotingFollowsRfc4180) {
  struct Case {
    const char* text;
    const char* want;
  };
  for (const Case c : {Case{"plain", "plain"},
                       {"", ""},
                       {" spaced; semi ", " spaced; semi "},
                       {"a,b", "\"a,b\""},
                       {"say \"hi\"", "\"say \"\"hi\"\"\""},
                       {"two\nlines", "\"two\nlines\""},
                       {"cr\r", "\"cr\r\""}}) {
    EXPECT_EQ(reports::csv_field(c.text), c.want);
  }
}

TEST(SalesCsv, CollectCsvFieldsEscapesEveryFieldInOrder) {
  EXPECT_TRUE(reports::collect_csv_fields({}).empty());
  const std::vector<std::string> fields{"Taco", "a,b", "", "say \"hi\"", "-5"};
  // Only quoting happens here: "-5" is a number the export wrote and keeps its sign.
  EXPECT_EQ(reports::collect_csv_fields(fields),
            (std::vector<std::string>{"Taco", "\"a,b\"", "", "\"say \"\"hi\"\"\"", "-5"}));
  EXPECT_EQ(reports::csv_row(fields), "Taco,\"a,b\",,\"say \"\"hi\"\"\",-5");
}

TEST(SalesCsv, TextCellsThatWouldOpenAsFormulasStayText) {
  struct Case {
    const char* text;
    const char* want;
  };
  for (const Case c : {Case{"=SUM(A1:A9)", "'=SUM(A1:A9)"},
                       {"+52 55 1234", "'+52 55 1234"},
                       {"-5", "'-5"},
                       {"@cmd", "'@cmd"},
                       {"Pizza", "Pizza"},
                       {"a=b", "a=b"},
                       {"", ""}}) {
    EXPECT_EQ(reports::csv_text_cell(c.text), c.want);
  }
}

TEST(SalesCsv, DocumentBytesWithBomCrlfAndQuoting) {
  const std::vector<BreakdownLine> lines{
      {"Pizza, large", 3, 1400}, {"Say \"hi\"", -1, -250}, {"=HYPERLINK(\"x\")", 1, 5}};
  const std::vector<std::string> headers{"product", "quantity", "net_sales"};
  const auto rows = reports::sales_csv_rows(lines, 2);
  // Quantities and amounts stay plain numbers, negatives included; only labels are text cells.
  EXPECT_EQ(reports::csv_document(headers, rows),
            "\xEF\xBB\xBF"
            "product,quantity,net_sales\r\n"
            "\"Pizza, large\",3,14.00\r\n"
            "\"Say \"\"hi\"\"\",-1,-2.50\r\n"
            "\"'=HYPERLINK(\"\"x\"\")\",1,0.05\r\n");
  EXPECT_EQ(reports::csv_document(headers, {}), "\xEF\xBB\xBFproduct,quantity,net_sales\r\n");

  const std::vector<BreakdownLine> pesos{{"09", 2, 1400}};
  EXPECT_EQ(reports::sales_csv_rows(pesos, 0),
            (std::vector<std::vector<std::string>>{{"09", "2", "1400"}}));
  const std::vector<std::string> row{"a", "b,c", ""};
  EXPECT_EQ(reports::csv_row(row), "a,\"b,c\",");
}
