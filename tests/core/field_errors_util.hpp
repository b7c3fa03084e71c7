#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/validation.hpp"

// Helpers for the tables of input-check tests: each case names its input and the exact list
// of (field, code) it must produce, in order; an empty list means the input is valid.
namespace kelpo::core {

inline void PrintTo(const FieldError& e, std::ostream* os) { *os << e.field << ": " << e.code; }

template <class T>
FieldErrors errors_of(const Validated<T>& result) {
  return result ? FieldErrors{} : result.error();
}

// A case of a check's table: the input and the failures it must give, in order.
template <class Input>
struct CheckCase {
  const char* name;
  Input input;
  FieldErrors expected;
};

// Runs every case through `check` and compares the failure lists exactly.
template <class Input, class Check>
void expect_cases(const std::vector<CheckCase<Input>>& cases, Check check) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errors_of(check(c.input)), c.expected);
  }
}

}  // namespace kelpo::core
