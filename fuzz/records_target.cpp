// Fuzz target of the request records. The first input byte picks a record of
// request_records.hpp, the rest is its body. The body is read as the hub reads a request body
// (`json::read<T>`); a body that reads must write out (declared member order) to a text that
// reads back and writes the same bytes again, and its value form (stored settings, event
// payloads) must read back to the same record too.
//
// `--list-records` prints the records, one per line in list order, and exits; scripts/fuzz uses
// it to put each named seed behind its selector byte.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "finding.hpp"
#include "request_records.hpp"

namespace {

namespace json = kelpo::core::json;
using kelpo::fuzz::finding;
using kelpo::fuzz::RequestRecords;
using kelpo::fuzz::TypeList;

template <class T>
std::string record_name() {
  if constexpr (json::is_vector<T>::value) {
    return std::string(json::descriptor<typename T::value_type>.name) + "List";
  } else {
    return std::string(json::descriptor<T>.name);
  }
}

template <class T>
void check_record(std::string_view body) {
  auto record = json::read<T>(body);
  const auto generic = json::parse(body);
  if (!record) {
    const json::ReadError& error = record.error();
    if (error.message.empty()) finding(record_name<T>() + ": a failure without a message", body);
    // Text that is JSON is refused for its shape (422), save the two refusals the API answers
    // as malformed (400) on purpose: an enumeration given another kind of value ("expected
    // value") and an array-form record with elements left over ("trailing characters").
    if (generic && error.failure_class != json::FailureClass::shape &&
        error.message != json::msg::expected_value &&
        error.message != json::msg::trailing_characters) {
      finding(record_name<T>() + ": JSON text refused as malformed", body, error.text());
    }
    (void)error.api_message();
    (void)error.path.text();
    return;
  }
  // A member the record does not have is skipped after a check of its syntax only, so it may
  // hold a number too large for the generic value (1e400); anything else `parse` refuses, the
  // reader must refuse too.
  if (!generic && generic.error().message != json::msg::number_out_of_range) {
    finding(record_name<T>() + ": read a text that is not JSON", body, generic.error().text());
  }

  const std::string written = json::write(*record);
  auto again = json::read<T>(written);
  if (!again) {
    finding(record_name<T>() + ": its own writing does not read", written, again.error().text());
  }
  const std::string rewritten = json::write(*again);
  if (rewritten != written) {
    finding(record_name<T>() + ": writing, reading and writing again changes the bytes", written,
            rewritten);
  }

  // The value form carries a kept text as that text, so it is compared as written and parsed;
  // a kept number too large for the generic value (1e400) fails both parses alike.
  const json::Json value = json::to_json(*record);
  const std::string value_written = json::to_compact(value);
  auto parsed = json::parse(written);
  auto value_parsed = json::parse(value_written);
  const bool same = parsed
                        ? value_parsed && *parsed == *value_parsed
                        : !value_parsed && value_parsed.error().message == parsed.error().message;
  if (!same) {
    finding(record_name<T>() + ": the value form differs from the parsed writing", written,
            value_written);
  }
  auto from_value = json::read_json<T>(value);
  if (!from_value) {
    finding(record_name<T>() + ": its value form does not read", json::to_compact(value),
            from_value.error().text());
  }
  const std::string from_value_written = json::write(*from_value);
  if (from_value_written != written) {
    finding(record_name<T>() + ": read from its value form, it writes other bytes", written,
            from_value_written);
  }
}

template <class... T>
void check_at(TypeList<T...>, std::size_t index, std::string_view body) {
  std::size_t i = 0;
  ((i++ == index ? check_record<T>(body) : void()), ...);
}

template <class... T>
void print_names(TypeList<T...>) {
  ((std::printf("%s\n", record_name<T>().c_str())), ...);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp((*argv)[i], "--list-records") == 0) {
      print_names(RequestRecords{});
      std::exit(0);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t index = data[0] % RequestRecords::size;
  check_at(RequestRecords{}, index,
           std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
