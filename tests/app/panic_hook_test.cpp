#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/panic_hook.hpp"

namespace kelpo::app {
namespace {

struct NotAStdException {};

TEST(PanicHook, TheLineNamesTheFailure) {
  struct Case {
    const char* what;
    std::exception_ptr failure;
    const char* line;
  };
  const Case cases[] = {
      {"a std::exception", std::make_exception_ptr(std::runtime_error("disk full")),
       "panic: disk full"},
      {"a std::exception with an empty text", std::make_exception_ptr(std::logic_error("")),
       "panic: "},
      {"something else thrown", std::make_exception_ptr(NotAStdException{}),
       "panic: an exception that is not a std::exception"},
      {"no exception at all", nullptr, "panic: terminate called without an active exception"},
  };
  for (const auto& c : cases) EXPECT_EQ(panic_line(c.failure), c.line) << c.what;
}

// Stand-ins for the log and the handler the hook finds installed: both write to standard error,
// which the death test reads, and the kept one ends the process with a code of its own so the
// test can tell that it ran.
void write_to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}
[[noreturn]] void kept_handler() {
  std::fputs("kept handler ran\n", stderr);
  std::fflush(stderr);
  std::_Exit(7);
}

void die_on_a_worker(const char* text, int installs) {
  std::set_terminate(kept_handler);
  for (int i = 0; i < installs; ++i) install_panic_hook(write_to_stderr);
  std::thread([text] { throw std::runtime_error(text); }).join();
}

TEST(PanicHookDeathTest, AThreadThatDiesWritesOneLineThenTheKeptHandlerReports) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Once, and installed twice (the second install must neither loop nor write two lines).
  for (const int installs : {1, 2}) {
    EXPECT_EXIT(die_on_a_worker("the printer queue broke", installs), ::testing::ExitedWithCode(7),
                "^panic: the printer queue broke\nkept handler ran\n$")
        << installs << " install(s)";
  }
}

}  // namespace
}  // namespace kelpo::app
