#include "core/thread_name.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace kelpo::core {

void name_this_thread(std::string_view name) {
  constexpr std::size_t kKernelLimit = 15;  // TASK_COMM_LEN less its terminating zero
  std::array<char, kKernelLimit + 1> text{};
  const std::size_t length = std::min(name.size(), kKernelLimit);
  std::copy_n(name.data(), length, text.data());
  (void)pthread_setname_np(pthread_self(), text.data());
}

}  // namespace kelpo::core
