#include "core/free_pages.hpp"

#include <gtest/gtest.h>

namespace kelpo::core {
namespace {

// A sanitizer's runtime puts its own `malloc` in front of glibc's; without one glibc's is used.
TEST(FreePages, GlibcAllocatesExactlyWhenNoSanitizerTakesItsPlace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  EXPECT_FALSE(glibc_allocates());
#elif defined(__GLIBC__)
  EXPECT_TRUE(glibc_allocates());
#endif
}

}  // namespace
}  // namespace kelpo::core
