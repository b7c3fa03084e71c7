#include "core/free_pages.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#if defined(__GLIBC__)
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <malloc.h>
#endif

namespace kelpo::core {

bool glibc_allocates() {
#if defined(__GLIBC__)
  static const bool own = [] {
    void* libc = ::dlopen(LIBC_SO, RTLD_LAZY | RTLD_NOLOAD);
    if (libc == nullptr) return false;
    // A sanitizer's runtime or a preloaded allocator comes first in the lookup order, so the
    // process's `malloc` is then not the one libc defines.
    void* defined = ::dlsym(libc, "malloc");
    void* called = ::dlsym(RTLD_DEFAULT, "malloc");
    ::dlclose(libc);
    return defined != nullptr && defined == called;
  }();
  return own;
#else
  return false;
#endif
}

void map_large_blocks_apart(std::size_t from_bytes) {
#if defined(__GLIBC__)
  if (glibc_allocates()) ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(from_bytes));
#else
  (void)from_bytes;
#endif
}

void give_back_free_pages() {
#if defined(__GLIBC__)
  if (!glibc_allocates()) return;
  static std::atomic<std::uint64_t> asked{0};
  static std::mutex trimming;
  static std::uint64_t covered = 0;  // under `trimming`: the asks the last trim began after
  const std::uint64_t mine = ++asked;
  std::lock_guard lock(trimming);
  if (covered >= mine) return;
  covered = asked.load();
  ::malloc_trim(0);
#endif
}

}  // namespace kelpo::core
