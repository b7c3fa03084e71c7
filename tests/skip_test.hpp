#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kelpo::testing {

// Whether the tests run under CI (CI=true), where every test must run.
inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace kelpo::testing

// Skips the current test where something it needs is missing from the machine; under CI the
// test fails instead, so that a green CI run means every test ran. Returns from the caller, as
// GTEST_SKIP does; write it inside braces.
#define KELPO_SKIP_TEST(why)                                                            \
  if (::kelpo::testing::under_ci()) {                                                   \
    GTEST_FAIL() << "cannot run: " << (why) << " (CI=true, where every test must run)"; \
  } else                                                                                \
    GTEST_SKIP() << (why)
