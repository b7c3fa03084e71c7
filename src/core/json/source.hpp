#pragma once

// The two inputs the record readers work on: JSON text (through the tokenizer) and a generic
// JSON value. Both offer the same small set of steps, so a record's reading rules are written
// once (read.hpp). A source in buffered mode reads values that were first set aside and read
// later (the members a record takes in from another record): there an enumeration may also be
// `{"text":{}}`, and an array form with elements left over fails with an invalid length.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/raw.hpp"
#include "core/json/tokenizer.hpp"
#include "core/json/value.hpp"

namespace kelpo::core::json {

enum class Token : std::uint8_t { null, boolean, number, string, array, object, end, invalid };
using Step = Tokenizer::Step;

class TextSource {
 public:
  using Raw = std::string_view;  // the text of a value set aside

  TextSource(Tokenizer& tok, bool buffered) : tok_(tok), buffered_(buffered) {}

  Token kind();
  bool null() { return tok_.read_literal("null"); }
  bool boolean(bool& out);
  bool number(Number& out) { return tok_.read_number(out); }
  bool string(std::string& out) { return tok_.read_string(out); }
  bool any(Json& out) { return parse_value(tok_, out); }
  bool raw(RawJson& out);

  bool begin_object() { return tok_.enter(); }
  // The next member's name (cursor then before its colon), or the end of the object.
  Step member(bool first, std::string_view& name);
  bool colon() { return tok_.expect_colon(); }
  bool begin_array() { return tok_.enter(); }
  Step element(bool first);
  // After the last member of a record's array form.
  bool close_fixed_array(std::size_t count);

  bool skip() { return tok_.skip_value(); }
  // Sets the value under the cursor aside (checked, nesting counted) for a later reading.
  bool capture(Raw& raw);
  // Reads an enumeration text at the cursor; `index` is the position of the matching text.
  bool variant(std::span<const std::string_view> texts, std::size_t& index);

  // Failures: the found value under the cursor against what was expected; a shape failure at
  // the cursor; a failure taken over from a buffered reading.
  bool invalid_type(std::string_view expected);
  bool fail_shape(std::string message) { return tok_.fail_shape(std::move(message)); }
  bool fail_as(FailureClass failure_class, std::string_view message) {
    return tok_.fail(message, tok_.pos(), failure_class);
  }
  FailureClass failure_class() const { return tok_.failure().failure_class; }
  const std::string& failure_message() const { return tok_.failure().message; }
  void fill(ReadError& error) const;

  // Runs `fn` on a buffered source over a value that was set aside.
  template <class Fn>
  static bool with_buffered(Raw raw, Fn&& fn, FailureClass& failure_class, std::string& message) {
    Tokenizer tok(raw);
    TextSource sub(tok, true);
    if (fn(sub)) return true;
    failure_class = sub.failure_class();
    message = sub.failure_message();
    return false;
  }

 private:
  bool match(std::string_view text, std::span<const std::string_view> texts, std::size_t& index);

  Tokenizer& tok_;
  bool buffered_;
  std::string key_;
};

class ValueSource {
 public:
  using Raw = const Json*;

  ValueSource(const Json& root, bool buffered) : current_(&root), buffered_(buffered) {}

  // A kept text (`Json::Kind::raw`) at the cursor is read as a `RawJson` or a `Json` as it is;
  // asked its kind, it is parsed first and read as the value it holds.
  Token kind();
  bool null() { return true; }
  bool boolean(bool& out) {
    out = current_->as_bool();
    return true;
  }
  bool number(Number& out);
  bool string(std::string& out) {
    out = current_->as_string();
    return true;
  }
  bool any(Json& out) {
    out = *current_;
    return true;
  }
  bool raw(RawJson& out);

  bool begin_object() {
    stack_.push_back(Frame{current_, 0});
    return true;
  }
  Step member(bool first, std::string_view& name);
  bool colon() { return true; }
  bool begin_array() {
    stack_.push_back(Frame{current_, 0});
    return true;
  }
  Step element(bool first);
  bool close_fixed_array(std::size_t count);

  bool skip() { return true; }
  bool capture(Raw& raw) {
    raw = current_;
    return true;
  }
  bool variant(std::span<const std::string_view> texts, std::size_t& index);

  bool invalid_type(std::string_view expected);
  bool fail_shape(std::string message) {
    message_ = std::move(message);
    failure_class_ = FailureClass::shape;
    return false;
  }
  bool fail_as(FailureClass failure_class, std::string_view message) {
    message_.assign(message);
    failure_class_ = failure_class;
    return false;
  }
  FailureClass failure_class() const { return failure_class_; }
  const std::string& failure_message() const { return message_; }
  void fill(ReadError& error) const;

  template <class Fn>
  static bool with_buffered(Raw raw, Fn&& fn, FailureClass& failure_class, std::string& message) {
    ValueSource sub(*raw, true);
    if (fn(sub)) return true;
    failure_class = sub.failure_class();
    message = sub.failure_message();
    return false;
  }

 private:
  struct Frame {
    const Json* container;
    std::size_t index;
  };

  const Json* current_;
  std::vector<Frame> stack_;
  // The values of the kept texts parsed so far; a deque, so the cursor's pointers stay valid.
  std::deque<Json> opened_;
  bool buffered_;
  std::string message_;
  FailureClass failure_class_ = FailureClass::shape;
};

// "struct Name" and "struct Name with N elements".
std::string expecting_text(std::string_view record_name);
std::string length_text(std::string_view record_name, std::size_t members);

}  // namespace kelpo::core::json
