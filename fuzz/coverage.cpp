// Coverage for libFuzzer from GCC's instrumentation.
//
// GCC emits a call to `__sanitizer_cov_trace_pc` at the start of every basic block of the code
// built with `-fsanitize-coverage=trace-pc`, but not the counter tables that clang's
// instrumentation hands to libFuzzer. libFuzzer also reads any bytes placed in the section
// `__libfuzzer_extra_counters` as coverage counters, so each call here bumps the counter of the
// edge from the previous block to this one (block addresses hashed, as AFL does), and libFuzzer
// keeps an input when it reaches a new edge or a new hit-count bucket of one.
//
// This file itself is built without instrumentation or sanitizers (fuzz/CMakeLists.txt): the
// callback runs on every block and must not call itself. The fuzz targets are single-threaded;
// the previous block is per thread all the same, so a stray thread cannot corrupt it.

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 17;

}  // namespace

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used))
std::uint8_t kelpo_fuzz_counters[kCounters];

void __sanitizer_cov_trace_pc() {
  static thread_local std::uintptr_t previous = 0;
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Blocks sit a few bytes apart; folding the high bits in spreads them over the table.
  const std::uintptr_t block = (pc ^ (pc >> 15)) & (kCounters - 1);
  std::uint8_t& counter = kelpo_fuzz_counters[block ^ previous];
  // Saturate rather than wrap: a wrapped counter reads as "never reached".
  if (counter != 0xff) ++counter;
  previous = block >> 1;
}

// GCC's trace-cmp also reports floating-point comparisons, for which libFuzzer has no hook; the
// JSON layer compares no input-derived doubles worth learning from.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
