#include "online/unreadable_reason.hpp"

#include <string_view>

namespace kelpo::online {

using core::json::Json;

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

// The code for what the reader expected: the end of "invalid type: …, expected X".
std::string_view wanted(std::string_view expected) {
  if (expected == "a string") return "not_text";
  if (expected == "a boolean") return "not_true_or_false";
  if (expected == "a sequence") return "not_a_list";
  if (expected == "i64" || expected == "i32" || expected == "u8" || expected == "u16" ||
      expected == "u64") {
    return "not_a_whole_number";
  }
  return "wrong_form";
}

// The English words of each code about a field, after the field's name.
std::string_view field_words(std::string_view code) {
  if (code == "not_json") return "is not valid JSON";
  if (code == "number_too_large") return "holds a number too large to read";
  if (code == "given_twice") return "is given twice";
  if (code == "missing") return "is missing";
  if (code == "empty") return "is empty";
  if (code == "unknown_value") return "is not one of the known values";
  if (code == "not_text") return "is not text";
  if (code == "not_true_or_false") return "is not true or false";
  if (code == "not_a_list") return "is not a list";
  if (code == "not_a_whole_number") return "is not a whole number within range";
  if (code == "wrong_form") return "does not have the form the hub reads";
  return "cannot be read";
}

std::string_view subject_name(Subject subject) {
  return subject == Subject::message ? "message" : "order";
}

std::string prefix(Subject subject) {
  return "unreadable " + std::string(subject_name(subject)) + ": ";
}

UnreadableReason about_field(std::string_view code, Subject subject, std::string field) {
  Json details = Json::object();
  details["subject"] = std::string(subject_name(subject));
  details["field"] = field;
  const std::string named = field.empty() ? "the " + std::string(subject_name(subject)) : field;
  return {.code = std::string(code),
          .details = std::move(details),
          .text = prefix(subject) + named + " " + std::string(field_words(code))};
}

}  // namespace

UnreadableReason unreadable_reason(const core::json::ReadError& error, Subject subject,
                                   std::size_t skip) {
  using core::json::FailureClass;
  const std::string_view message = error.message;
  const auto at = [&](std::string_view code, std::string_view member = {}) {
    return about_field(code, subject, field_name(error.path, skip, member));
  };
  if (error.failure_class == FailureClass::malformed) {
    // Valid JSON that holds a number no double can: the reader stops at the value holding it.
    if (message == core::json::msg::number_out_of_range) return at("number_too_large");
    return about_field("not_json", subject, {});
  }
  if (message.starts_with("duplicate field")) return at("given_twice", quoted(message));
  if (message.starts_with("missing field")) return at("missing", quoted(message));
  if (message.starts_with("invalid type: null")) return at("empty");
  if (message.starts_with("unknown variant")) return at("unknown_value");
  if (message.starts_with("invalid value") || message.starts_with("invalid type")) {
    const auto expected_at = message.rfind(", expected ");
    return at(wanted(expected_at == std::string_view::npos ? std::string_view{}
                                                           : message.substr(expected_at + 11)));
  }
  if (message.starts_with("invalid length")) return at("wrong_form");
  return at("unreadable");
}

UnreadableReason subject_missing(Subject subject) { return about_field("missing", subject, {}); }

UnreadableReason impossible_order(const core::online::ImpossibleAmount& amount) {
  Json details = Json::object();
  details["subject"] = std::string("order");
  if (amount.line == 0) {
    details["total"] = amount.amount;
  } else {
    details["line"] = static_cast<std::int64_t>(amount.line);
    details["quantity"] = amount.amount;
  }
  return {.code = amount.line == 0 ? "negative_total" : "line_quantity",
          .details = std::move(details),
          .text = prefix(Subject::order) + amount.text()};
}

}  // namespace kelpo::online
