#include "devices/transport.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "core/printers/address.hpp"
#include "core/printers/printer_kind.hpp"
#include "core/text.hpp"
#include "devices/utf8.hpp"

namespace kelpo::devices {
namespace {

using Clock = std::chrono::steady_clock;
using Result = std::expected<void, TransportError>;

TransportError invalid() { return {TransportError::Kind::invalid_address, {}}; }
TransportError unreachable(std::string text) {
  return {TransportError::Kind::unreachable, std::move(text)};
}
TransportError unreachable_errno(int error) { return unreachable(std::strerror(error)); }
TransportError timed_out() { return {TransportError::Kind::timeout, {}}; }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  const auto scalars = utf8::decode(text);
  std::size_t first = 0;
  while (first < scalars.size() && is_white_space(scalars[first].value)) ++first;
  std::size_t last = scalars.size();
  while (last > first && is_white_space(scalars[last - 1].value)) --last;
  if (first == last) return {};
  const std::size_t begin = scalars[first].offset;
  const std::size_t end = scalars[last - 1].offset + scalars[last - 1].size;
  return text.substr(begin, end - begin);
}

// Runs `fn` on a thread of its own and waits at most `bound`: a name lookup or a device open
// has no timeout of its own, and the caller's deadline must hold regardless. An abandoned run
// ends on its thread and its result is dropped.
Result bounded(std::function<Result()> fn, std::chrono::milliseconds bound) {
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  std::thread([promise, fn = std::move(fn)] {
    try {
      promise->set_value(fn());
    } catch (const std::exception& e) {
      promise->set_value(std::unexpected(unreachable(e.what())));
    } catch (...) {
      promise->set_value(std::unexpected(unreachable("background task failed")));
    }
  }).detach();
  if (future.wait_for(bound) != std::future_status::ready) return std::unexpected(timed_out());
  return future.get();
}

int remaining_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Waits for `events` on `fd` until `until`; false with errno set on failure or ETIMEDOUT.
bool wait_for(int fd, short events, Clock::time_point until) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, remaining_ms(until));
    if (ready > 0) return true;
    if (ready == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Connects to one address; the open socket, or the error number.
std::expected<int, int> connect_one(const sockaddr* addr, socklen_t len, Clock::time_point until) {
  const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  if (::connect(fd, addr, len) != 0) {
    if (errno != EINPROGRESS) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (!wait_for(fd, POLLOUT, until)) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
      ::close(fd);
      return std::unexpected(error);
    }
  }
  return fd;
}

// Tries each address the host gives until one connects; the last attempt's error counts.
std::expected<int, TransportError> connect_host(const NetworkTarget& target,
                                                Clock::time_point until) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(target.port);
  if (::inet_pton(AF_INET, target.host.c_str(), &v4.sin_addr) == 1) {
    auto fd = connect_one(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, until);
    if (!fd) {
      if (fd.error() == ETIMEDOUT) return std::unexpected(timed_out());
      return std::unexpected(unreachable_errno(fd.error()));
    }
    return *fd;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  if (::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    return std::unexpected(unreachable("could not resolve to any address"));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  int last = 0;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    auto fd = connect_one(a->ai_addr, a->ai_addrlen, until);
    if (fd) return *fd;
    last = fd.error();
  }
  if (last == ETIMEDOUT) return std::unexpected(timed_out());
  return std::unexpected(unreachable_errno(last));
}

}  // namespace

std::string_view TransportError::code() const {
  switch (kind) {
    case Kind::invalid_address:
      return "invalid_address";
    case Kind::timeout:
      return "timeout";
    case Kind::unreachable:
      return "unreachable";
    case Kind::no_bluetooth:
      return "no_bluetooth";
    case Kind::not_in_range:
      return "not_in_range";
    case Kind::not_a_printer:
      return "not_a_printer";
    case Kind::bluetooth:
      return "bluetooth_error";
  }
  return "unreachable";
}

std::string TransportError::message() const {
  switch (kind) {
    case Kind::invalid_address:
      return "invalid printer address";
    case Kind::timeout:
      return "the printer didn't answer in time";
    case Kind::unreachable:
      return "couldn't reach the printer: " + detail;
    case Kind::no_bluetooth:
      return "this computer has no Bluetooth (or it's turned off)";
    case Kind::not_in_range:
      return "the Bluetooth printer isn't in range or is turned off";
    case Kind::not_a_printer:
      return "that Bluetooth device doesn't accept print jobs";
    case Kind::bluetooth:
      return "Bluetooth error: " + detail;
  }
  return {};
}

std::expected<PrintTarget, TransportError> parse_target(std::string_view kind,
                                                        std::string_view address) {
  const auto known = core::json::from_text<core::PrinterKind>(kind);
  if (!known) return std::unexpected(invalid());
  auto target = core::printers::parse_target(*known, trim_unicode(address));
  if (!target) return std::unexpected(invalid());
  return std::move(*target);
}

std::expected<void, TransportError> write_network(const NetworkTarget& target,
                                                  const escpos::Bytes& bytes,
                                                  Clock::time_point until) {
  auto connected = connect_host(target, until);
  if (!connected) return std::unexpected(connected.error());
  Fd fd{*connected};
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (!wait_for(fd.fd, POLLOUT, until)) {
      return std::unexpected(errno == ETIMEDOUT ? timed_out() : unreachable_errno(errno));
    }
    const ssize_t n = ::send(fd.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return std::unexpected(unreachable_errno(errno));
    }
    if (n == 0) return std::unexpected(unreachable("write zero"));
    sent += static_cast<std::size_t>(n);
  }
  if (::shutdown(fd.fd, SHUT_WR) != 0) return std::unexpected(unreachable_errno(errno));
  return {};
}

std::expected<void, TransportError> write_device(const std::string& path,
                                                 const escpos::Bytes& bytes) {
  // Non-blocking open, so a serial line without carrier cannot hold the open itself.
  Fd fd{::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)};
  if (fd.fd < 0) return std::unexpected(unreachable_errno(errno));
  struct stat info {};
  if (::fstat(fd.fd, &info) != 0) return std::unexpected(unreachable_errno(errno));
  // Printers and serial ports are character devices; a regular file, a FIFO or a socket that
  // happens to sit at the path is refused before a byte is written.
  if (!S_ISCHR(info.st_mode)) return std::unexpected(unreachable("not a character device"));
  const int flags = ::fcntl(fd.fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(unreachable_errno(errno));
    }
    if (n == 0) return std::unexpected(unreachable("write zero"));
    written += static_cast<std::size_t>(n);
  }
  const int closing = fd.fd;
  fd.fd = -1;
  if (::close(closing) != 0) return std::unexpected(unreachable_errno(errno));
  return {};
}

std::expected<void, TransportError> send(const PrintTarget& target, const escpos::Bytes& bytes,
                                         Deadline deadline, BluetoothLink* bluetooth) {
  if (const auto* net = std::get_if<NetworkTarget>(&target)) {
    const auto until = Clock::now() + deadline;
    return bounded([net = *net, bytes, until] { return write_network(net, bytes, until); },
                   deadline);
  }
  if (const auto* device = std::get_if<DeviceTarget>(&target)) {
    return bounded([path = device->path, bytes] { return write_device(path, bytes); }, deadline);
  }
  const auto& bt = std::get<BluetoothTarget>(target);
  if (!bluetooth) return std::unexpected(TransportError{TransportError::Kind::no_bluetooth, {}});
  // On this thread: the job bounds itself, so nothing of it outlives the call (a detached run
  // would go on using the link after its owner may be gone).
  return bluetooth->write(bt.address, bytes,
                          std::max<Deadline>(deadline, std::chrono::seconds(30)));
}

bool probe(const PrintTarget& target, Deadline deadline, BluetoothLink* bluetooth) {
  if (const auto* bt = std::get_if<BluetoothTarget>(&target)) {
    return bluetooth && bluetooth->is_available(bt->address);
  }
  Result result = bounded(
      [target, deadline]() -> Result {
        if (const auto* net = std::get_if<NetworkTarget>(&target)) {
          auto fd = connect_host(*net, Clock::now() + deadline);
          if (!fd) return std::unexpected(fd.error());
          ::close(*fd);
          return {};
        }
        struct stat info {};
        const auto& path = std::get<DeviceTarget>(target).path;
        if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
          return std::unexpected(unreachable("not a character device"));
        }
        return {};
      },
      deadline);
  return result.has_value();
}

}  // namespace kelpo::devices
