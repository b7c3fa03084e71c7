#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The UTF-8 walk that layout and encoding share. Texts reach the printer code from JSON records
// and the store, so they are valid UTF-8; a stray byte still decodes, as U+FFFD, so it prints
// as "?" instead of corrupting the line.
namespace kelpo::devices::utf8 {

struct Scalar {
  char32_t value;
  std::size_t offset;  // where it starts
  std::size_t size;    // how many bytes it takes
};

std::vector<Scalar> decode(std::string_view text);
void append(std::string& out, char32_t value);

}  // namespace kelpo::devices::utf8
