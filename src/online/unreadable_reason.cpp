#include "online/unreadable_reason.hpp"

#include <string_view>

namespace kelpo::online {

namespace {

// The field the error's path names, below the subject, with `member` (a field the reader found
// twice or missed) at its end.
std::string field_name(const core::json::Path& path, std::size_t skip, std::string_view member) {
  core::json::Path below;
  for (std::size_t i = skip; i < path.segments.size(); ++i)
    below.segments.push_back(path.segments[i]);
  if (!member.empty()) below.segments.push_back({.member = std::string(member)});
  return below.text();
}

// The member named in backquotes by "duplicate field `x`" and "missing field `x`".
std::string_view quoted(std::string_view message) {
  const auto open = message.find('`');
  const auto close = message.find('`', open + 1);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  return message.substr(open + 1, close - open - 1);
}

// What the reader expected, in words: the end of "invalid type: …, expected X".
std::string_view wanted(std::string_view expected) {
  if (expected == "a string") return "is not text";
  if (expected == "a boolean") return "is not true or false";
  if (expected == "a sequence") return "is not a list";
  if (expected == "i64" || expected == "i32" || expected == "u8" || expected == "u16" ||
      expected == "u64") {
    return "is not a whole number within range";
  }
  return "does not have the form the hub reads";
}

}  // namespace

std::string unreadable_reason(const core::json::ReadError& error, const std::string& subject,
                              std::size_t skip) {
  using core::json::FailureClass;
  const std::string_view message = error.message;
  if (error.failure_class == FailureClass::malformed) return subject + " is not valid JSON";
  const auto named = [&](std::string_view member) {
    const std::string field = field_name(error.path, skip, member);
    return field.empty() ? subject : field;
  };
  if (message.starts_with("duplicate field")) return named(quoted(message)) + " is given twice";
  if (message.starts_with("missing field")) return named(quoted(message)) + " is missing";
  if (message.starts_with("invalid type: null")) return named({}) + " is empty";
  if (message.starts_with("unknown variant")) return named({}) + " is not one of the known values";
  if (message.starts_with("invalid value") || message.starts_with("invalid type")) {
    const auto at = message.rfind(", expected ");
    const std::string_view expected =
        at == std::string_view::npos ? std::string_view{} : message.substr(at + 11);
    return named({}) + " " + std::string(wanted(expected));
  }
  if (message.starts_with("invalid length"))
    return named({}) + " does not have the form the hub reads";
  return named({}) + " cannot be read";
}

}  // namespace kelpo::online
