#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/value.hpp"
#include "hub/api_error/response.hpp"

namespace kelpo::hub {

struct ApiError;

// How an error type of the store or of a domain becomes an ApiError: specialised, one per type,
// in its domain's `errors/` header and nowhere else, each with `static ApiError convert(const E&)`.
template <class E>
struct ApiErrorFrom;

template <class E>
concept ConvertsToApiError = requires(const E& e) {
  { ApiErrorFrom<E>::convert(e) } -> std::same_as<ApiError>;
};

// Every failure that ends a request. Answered as {"error": {"code", "details"?, "message"}}:
// compact JSON, members in name order, `details` only when set.
struct ApiError {
  std::uint16_t status = 500;
  std::string code;
  std::string message;
  std::optional<core::json::Json> details;  // a JSON object when present

  ApiError(std::uint16_t status, std::string code, std::string message)
      : status(status), code(std::move(code)), message(std::move(message)) {}

  // A store or domain error, by its one conversion: lets a handler pass it on with `KELPO_TRY`.
  template <ConvertsToApiError E>
  ApiError(const E& error)  // NOLINT(google-explicit-constructor)
      : ApiError(ApiErrorFrom<E>::convert(error)) {}

  // The same error with its details replaced by `value`.
  ApiError with_details(core::json::Json value) &&;
  ApiError with_details(core::json::Json value) const&;

  // 422 `validation_failed` from the failures collected, in their order: message
  // "invalid input (field: code, field: code)", details {"fields": [{"code", "field"}, ...]}.
  template <class Failures>
  requires requires(const Failures& f) {
    { f.begin()->field } -> std::convertible_to<std::string_view>;
    { f.begin()->code } -> std::convertible_to<std::string_view>;
  }
  static ApiError validation(const Failures& failures) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const auto& f : failures) pairs.emplace_back(f.field, f.code);
    return validation_from(pairs);
  }
  static ApiError validation_from(
      const std::vector<std::pair<std::string_view, std::string_view>>& field_codes);

  // An unexpected store failure: writes "store error: " and the failure's text to standard error
  // and answers 500 `internal_error`. The cause never reaches the client.
  static ApiError internal(std::string_view store_error_text);

  // The compact error body.
  std::string body() const;
  Response into_response() const;
  // Lets a handler `return ApiError(...)` where a Response is expected.
  operator Response() const { return into_response(); }  // NOLINT(google-explicit-constructor)
};

// The specialisation of an error type whose conversion is the function `Convert`:
// `template <> struct ApiErrorFrom<E> : ConvertedBy<error::map_e> {};`.
template <auto Convert>
struct ConvertedBy {
  template <class E>
  static ApiError convert(const E& error) {
    return Convert(error);
  }
};

namespace error {

// 500 `internal_error` "Something went wrong on the hub", writing nothing: for failures that are
// not store failures (a blocking step without result, an answer body that cannot be read).
ApiError internal_error();

}  // namespace error

}  // namespace kelpo::hub
