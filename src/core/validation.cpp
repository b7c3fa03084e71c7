#include "core/validation.hpp"

#include "core/text.hpp"

namespace kelpo::core::validate {

void push_error(FieldErrors& errors, std::string_view field, std::string_view code) {
  errors.push_back(FieldError{std::string(field), std::string(code)});
}

void push_error_at(FieldErrors& errors, std::string field, std::string_view code) {
  errors.push_back(FieldError{std::move(field), std::string(code)});
}

std::string path(std::string_view list, std::size_t index, std::string_view member) {
  std::string out;
  out.reserve(list.size() + member.size() + 22);
  out.append(list).append(".").append(std::to_string(index));
  if (!member.empty()) out.append(".").append(member);
  return out;
}

std::string path(std::string_view object, std::string_view member) {
  std::string out;
  out.reserve(object.size() + 1 + member.size());
  return out.append(object).append(".").append(member);
}

std::string required_text(FieldErrors& errors, std::string_view field, std::string_view value,
                          std::size_t limit) {
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) {
    push_error(errors, field, code::required);
    return {};
  }
  if (text::scalar_count(trimmed) > limit) push_error(errors, field, code::too_long);
  return std::string(trimmed);
}

std::optional<std::string> optional_text(FieldErrors& errors, std::string_view field,
                                         const std::optional<std::string>& value,
                                         std::size_t limit) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  if (text::scalar_count(trimmed) > limit) push_error(errors, field, code::too_long);
  return std::string(trimmed);
}

bool check_range(FieldErrors& errors, std::string_view field, std::int64_t value, std::int64_t min,
                 std::int64_t max) {
  if (value >= min && value <= max) return true;
  push_error(errors, field, code::out_of_range);
  return false;
}

std::string message(const FieldErrors& errors) {
  std::string out = "invalid input (";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) out += ", ";
    out.append(errors[i].field).append(": ").append(errors[i].code);
  }
  out += ")";
  return out;
}

}  // namespace kelpo::core::validate
