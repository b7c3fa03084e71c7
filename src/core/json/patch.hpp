#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace kelpo::core::json {

// A member of a partial update whose absence, JSON `null` and a value are three different
// inputs: leave unchanged, clear, set.
template <class T>
class Patch {
 public:
  enum class State : std::uint8_t { absent, null, value };

  Patch() = default;
  Patch(T value) : state_(State::value), value_(std::move(value)) {}
  static Patch absent() { return Patch(); }
  static Patch null() {
    Patch patch;
    patch.state_ = State::null;
    return patch;
  }

  State state() const { return state_; }
  bool is_absent() const { return state_ == State::absent; }
  bool is_null() const { return state_ == State::null; }
  bool has_value() const { return state_ == State::value; }
  // Present in the input at all, as `null` or as a value.
  bool present() const { return state_ != State::absent; }

  const T& value() const { return *value_; }
  T& value() { return *value_; }
  // The value as an optional: none for absent and for null.
  const std::optional<T>& as_optional() const { return value_; }

  void set(T value) {
    state_ = State::value;
    value_ = std::move(value);
  }
  void clear() {
    state_ = State::null;
    value_.reset();
  }

  bool operator==(const Patch&) const = default;

 private:
  State state_ = State::absent;
  std::optional<T> value_;
};

}  // namespace kelpo::core::json
