// Fuzz target of the generic JSON value: any text is parsed, and a text that parses must come
// back as the same value from both of its writings (compact and pretty), which in turn must
// read back to the very same bytes. The record reader of a free-form member (`read<Json>`)
// must agree with `parse` on every text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "finding.hpp"

namespace {

using kelpo::core::json::Json;
using kelpo::fuzz::finding;
namespace json = kelpo::core::json;

// `text` is a writing of `value`: it must parse to `value` and write again to itself.
template <class WriteFn>
void check_writing(const Json& value, const std::string& text, WriteFn write, const char* form) {
  auto again = json::parse(text);
  if (!again) finding(std::string(form) + " writing does not parse", text, again.error().text());
  if (*again != value) finding(std::string(form) + " writing parses to another value", text);
  const std::string rewritten = write(*again);
  if (rewritten != text) finding(std::string(form) + " writing is not stable", text, rewritten);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  auto as_member = json::read<Json>(text);
  if (value.has_value() != as_member.has_value()) {
    finding("parse and read<Json> disagree on whether a text is JSON", text,
            value ? as_member.error().text() : value.error().text());
  }
  if (!value) {
    if (value.error().message.empty()) finding("a parse failure without a message", text);
    if (value.error().text() != as_member.error().text()) {
      finding("parse and read<Json> fail differently", value.error().text(),
              as_member.error().text());
    }
    return 0;
  }
  if (*as_member != *value) finding("parse and read<Json> read different values", text);
  check_writing(*value, json::to_compact(*value), json::to_compact, "compact");
  check_writing(*value, json::to_pretty(*value), json::to_pretty, "pretty");
  return 0;
}
