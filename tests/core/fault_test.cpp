#include <gtest/gtest.h>

#include "core/fault.hpp"

TEST(Fault, CarriesItsMessage) {
  try {
    kelpo::core::fault("money amount out of range");
    FAIL() << "fault() returned";
  } catch (const kelpo::core::Fault& f) {
    EXPECT_STREQ(f.what(), "money amount out of range");
  }
}
