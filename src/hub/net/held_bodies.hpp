#pragma once

// Internal to the server files: the request body bytes a listener's requests hold while not
// complete, HTTP/2 streams' and HTTP/1.1 bodies' alike.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kelpo::hub::h2 {

// The most that requests not complete yet may hold. A stream holds the body bytes it has taken
// and those waiting for its head's admission, and the window it leaves open: what the client may
// still send without asking, which the hub must be ready to take; an HTTP/1.1 body its declared
// length (or its limit, for one in chunks), from its admission until it is in.
struct BodyBounds {
  std::size_t connection = 4 * 1024 * 1024;
  // Over all the connections of one paired device (requests that proved its token).
  std::size_t device = 8 * 1024 * 1024;
  // Requests without a device's token on the network listener: from one address, and from all of
  // them together. A stranger has little to send before it pairs.
  std::size_t address = 4 * 1024 * 1024;
  std::size_t tokenless = 16 * 1024 * 1024;
};

// Whose bytes a stream holds: its connection's; its device's once its token proved one, else its
// address's (none on the loopback listener, where only the connection's bound applies).
struct Holder {
  std::uint64_t connection = 0;
  std::string device;
  std::string address;
};

// The bytes held over all of a listener's connections, counted by connection, device and address.
// Thread-safe: each connection counts on its own strand.
class HeldBodies {
 public:
  explicit HeldBodies(BodyBounds bounds = {}) : bounds_(bounds) {}

  // Whether `bytes` more stay within every bound of `holder`.
  bool fits(const Holder& holder, std::size_t bytes) const;
  // Whether the bounds of the holder's device or address (not its connection) are reached.
  bool shared_full(const Holder& holder) const;
  void add(const Holder& holder, std::size_t bytes);
  void remove(const Holder& holder, std::size_t bytes);
  // A new connection's number, for its streams' holders.
  std::uint64_t next_connection();

  struct Counts {
    std::map<std::uint64_t, std::size_t> connections;
    std::map<std::string, std::size_t> devices;
    std::map<std::string, std::size_t> addresses;  // without a device's token
    std::size_t tokenless = 0;                     // of all the addresses together
    std::size_t all = 0;
  };
  Counts counts() const;
  const BodyBounds& bounds() const { return bounds_; }

 private:
  static std::size_t of(const auto& map, const auto& key) {
    const auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
  }

  const BodyBounds bounds_;
  mutable std::mutex mutex_;
  Counts counts_;
  std::uint64_t connections_made_ = 0;
};

}  // namespace kelpo::hub::h2
