#include "app/updater/first_start_report.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "app/updater/start_watch.hpp"

namespace kelpo::app::updater {

FirstStartReport::FirstStartReport() {
  const std::string name(kWatchEnvironment);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return;
  const std::string_view text(value);
  int fd = -1;
  const bool parsed =
      std::from_chars(text.data(), text.data() + text.size(), fd).ptr == text.data() + text.size();
  ::unsetenv(name.c_str());
  if (!parsed || fd < 3 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return;
  watch_ = core::OwnedFd(fd);
}

void FirstStartReport::interface_up() {
  std::lock_guard lock(mutex_);
  interface_up_ = true;
  if (booted_) say("started");
}

void FirstStartReport::booted(std::optional<std::string> failure) {
  std::lock_guard lock(mutex_);
  if (failure) return say("failed " + *failure);
  booted_ = true;
  if (interface_up_) say("started");
}

void FirstStartReport::stopping() {
  std::lock_guard lock(mutex_);
  say("stopped");
}

void FirstStartReport::say(std::string_view line) {
  if (!watch_.valid()) return;
  std::string text(line.substr(0, 400));
  std::erase(text, '\n');
  text += '\n';
  for (std::size_t done = 0; done < text.size();) {
    // A watch that is gone must not end this program (SIGPIPE).
    const ssize_t n = ::send(watch_.get(), text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  watch_.reset();
}

}  // namespace kelpo::app::updater
