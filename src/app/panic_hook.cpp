#include "app/panic_hook.hpp"

#include <atomic>

namespace kelpo::app {

namespace {

// Read inside std::terminate, possibly on a thread other than the one that installed them.
std::atomic<void (*)(std::string_view)> g_write{nullptr};
std::atomic<std::terminate_handler> g_kept{nullptr};

[[noreturn]] void on_terminate() noexcept {
  if (auto* write = g_write.load()) {
    try {
      write(panic_line(std::current_exception()));
    } catch (...) {
      // The report below still has to happen; a log that cannot take the line must not stop it.
    }
  }
  if (auto kept = g_kept.load()) kept();
  std::abort();
}

}  // namespace

std::string panic_line(std::exception_ptr failure) {
  if (!failure) return "panic: terminate called without an active exception";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::string("panic: ") + e.what();
  } catch (...) {
    return "panic: an exception that is not a std::exception";
  }
}

void install_panic_hook(void (*write)(std::string_view line)) {
  g_write.store(write);
  const std::terminate_handler previous = std::set_terminate(on_terminate);
  // Installed twice, the hook must not keep itself: it would call itself for good.
  if (previous != on_terminate) g_kept.store(previous);
}

}  // namespace kelpo::app
