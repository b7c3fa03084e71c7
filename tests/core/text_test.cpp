#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/text.hpp"

namespace text = kelpo::core::text;

TEST(TextTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view in, want;
  };
  for (const Case& c : {
           Case{"  abc  ", "abc"},
           {"\t\n\v\f\r abc \r\n", "abc"},
           {"\u00a0abc\u00a0", "abc"},        // no-break space
           {"\u3000\u3000a b\u3000", "a b"},  // ideographic space, inner blank kept
           {"\u0085\u1680\u2000\u200a x \u2028\u2029\u202f\u205f", "x"},
           {"a\u3000b", "a\u3000b"},
           {"   ", ""},
           {"\u00a0\t\u3000", ""},
           {"", ""},
           {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
           {"\xff x \xff", "\xff x \xff"},      // ill-formed bytes are not blanks
       }) {
    EXPECT_EQ(text::trim(c.in), c.want) << "in: " << c.in;
  }
}

TEST(TextScalarCount, CountsCharactersNotBytes) {
  EXPECT_EQ(text::scalar_count(""), 0u);
  EXPECT_EQ(text::scalar_count("abc"), 3u);
  EXPECT_EQ(text::scalar_count("é"), 1u);
  EXPECT_EQ(text::scalar_count("€"), 1u);
  EXPECT_EQ(text::scalar_count("😀a"), 2u);
  EXPECT_EQ(text::scalar_count("\xe2\x82"), 1u);  // a cut sequence is one replacement
  EXPECT_EQ(text::scalar_count("\xff\xff"), 2u);
}

TEST(TextAscii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(text::ascii_upper("mxn é-z"), "MXN é-Z");
  EXPECT_EQ(text::ascii_lower("IVA É"), "iva É");
  EXPECT_TRUE(text::ascii_iequal("IVA", "iva"));
  EXPECT_FALSE(text::ascii_iequal("IVÁ", "ivá"));
  EXPECT_FALSE(text::ascii_iequal("É", "é"));
  EXPECT_FALSE(text::ascii_iequal("iva", "iva "));
  EXPECT_FALSE(text::ascii_iequal("[", "{"));  // '[' is not 'Z' + 1 folded
}

TEST(TextPercentDecode, DecodesWholeEscapesOnlyAndPlusOnlyInForms) {
  const struct {
    std::string_view in;
    bool plus_as_space;
    std::string want;
  } cases[] = {
      {"a%20b", false, "a b"},
      {"a+b", false, "a+b"},
      {"a+b", true, "a b"},
      {"%2b%2B", true, "++"},  // an escaped plus stays a plus
      {"%C3%a9", false, "\xc3\xa9"},
      {"%00", false, std::string(1, '\0')},
      {"%zz%4g%", false, "%zz%4g%"},
      {"100%4", false, "100%4"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::percent_decode(c.in, c.plus_as_space), c.want) << c.in;
  }
}
