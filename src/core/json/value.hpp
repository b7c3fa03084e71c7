#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/raw.hpp"

namespace kelpo::core::json {

class Json;
struct Member;

// The members of a JSON object. A plain object keeps them sorted by name in byte order, whatever
// the order of insertion, and a name set again replaces its value (so a parsed text keeps the
// last of a repeated name). A document object (`Object::in_insertion_order()`) keeps them in the
// order they were first set instead; the API document uses it for the keys of one schema.
class Object {
 public:
  Object() = default;
  static Object in_insertion_order() {
    Object object;
    object.insertion_order_ = true;
    return object;
  }

  // A plain object from members in any order; of a repeated name the last one stays.
  static Object from_members(std::vector<Member> members);

  // Sets `name` to `value`, replacing an earlier value of that name.
  Json& set(std::string name, Json value);
  // The value of `name`, inserted as null when absent.
  Json& operator[](std::string_view name);
  const Json* find(std::string_view name) const;
  Json* find(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  bool erase(std::string_view name);

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  bool keeps_insertion_order() const { return insertion_order_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  bool operator==(const Object& other) const;

 private:
  std::size_t lower_bound(std::string_view name) const;

  std::vector<Member> members_;
  bool insertion_order_ = false;
};

using Array = std::vector<Json>;

// A parsed or built JSON value: null, boolean, number (non-negative integer, negative integer or
// double), string, array or object; or a kept text (`RawJson`), which only a record's value form
// holds: a member whose text must survive is carried as that text, since parsing it would sort
// its members and rewrite its numbers (a 108-digit integer as a double). `parse` never makes one.
// A kept text is written as it is and equals only the same text; a reader that needs its
// structure parses it.
class Json {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,
    signed_integer,
    floating,
    string,
    array,
    object,
    raw
  };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Json(I value) {
    if constexpr (std::is_signed_v<I>) {
      if (value < 0) {
        value_ = static_cast<std::int64_t>(value);
        return;
      }
    }
    value_ = static_cast<std::uint64_t>(value);
  }
  Json(double value) : value_(value) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(std::string_view value) : value_(std::string(value)) {}
  Json(const char* value) : value_(std::string(value)) {}
  Json(Array value) : value_(std::move(value)) {}
  Json(Object value) : value_(std::move(value)) {}
  explicit Json(RawJson value) : value_(std::move(value)) {}

  static Json array(std::initializer_list<Json> items = {}) { return Json(Array(items)); }
  static Json object() { return Json(Object()); }
  static Json document_object() { return Json(Object::in_insertion_order()); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_number() const {
    return kind() == Kind::unsigned_integer || kind() == Kind::signed_integer ||
           kind() == Kind::floating;
  }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }
  bool is_raw() const { return kind() == Kind::raw; }

  // Accessors; each requires the matching kind.
  bool as_bool() const { return std::get<bool>(value_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(value_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(value_); }
  double as_double() const { return std::get<double>(value_); }
  const std::string& as_string() const { return std::get<std::string>(value_); }
  std::string& as_string() { return std::get<std::string>(value_); }
  const Array& as_array() const { return std::get<Array>(value_); }
  Array& as_array() { return std::get<Array>(value_); }
  const Object& as_object() const { return std::get<Object>(value_); }
  Object& as_object() { return std::get<Object>(value_); }
  const RawJson& as_raw() const { return std::get<RawJson>(value_); }

  // Object shorthands: a null value becomes an empty object on the first `operator[]`.
  Json& operator[](std::string_view name);
  const Json* find(std::string_view name) const;
  // Array shorthand: a null value becomes an empty array on the first `push_back`.
  void push_back(Json value);

  bool operator==(const Json& other) const = default;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object, RawJson>
      value_;
};

struct Member {
  std::string name;
  Json value;

  bool operator==(const Member&) const = default;
};

// Parses a whole text (only white space may follow the value) into a value; objects and arrays
// nest at most 127 levels. Failures carry line and column.
std::expected<Json, ReadError> parse(std::string_view text);
// Whether a whole text is JSON by its grammar alone: unlike `parse`, it takes a number beyond a
// double (`1e400`), which is valid JSON that no value here can hold.
bool well_formed(std::string_view text);

class Tokenizer;
// Reads one value at the tokenizer's cursor (for readers that hold a free-form member).
bool parse_value(Tokenizer& tok, Json& out);
// How a value is named in "invalid type" messages: null, boolean `true`, integer `5`, string "x",
// sequence, map; a kept text as the value it holds.
std::string describe(const Json& value);

}  // namespace kelpo::core::json
