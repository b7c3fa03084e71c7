#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The one pairing code a hub shows at a time, kept in memory only (a restart forgets it). A new
// code replaces the previous one; a code works once, expires five minutes after it was made, and
// its fifth wrong try voids it. Every operation takes the slot's lock for its few steps only, so
// of two devices sending the right code at once exactly one gets it. Thread-safe.
namespace kelpo::hub {

class PairingSlot {
 public:
  static constexpr std::int64_t kLifetimeMs = 300'000;
  static constexpr std::uint32_t kMaxWrongTries = 5;

  enum class Failure { no_code, expired, wrong_code };

  struct Issued {
    std::string code;
    std::int64_t expires_at = 0;
  };

  // The six-digit text of a 32-bit random draw: the draw modulo 1,000,000, zero-padded.
  static std::string code_of_draw(std::uint32_t draw);

  // A fresh code from the operating system's randomness for `created_by`, replacing any code.
  Issued issue(std::string created_by, std::int64_t now_ms);
  // The same from a given draw (tests pin the code with it).
  Issued issue_drawn(std::uint32_t draw, std::string created_by, std::int64_t now_ms);
  // Withdraws the code, if any.
  void cancel();
  // Spends the code: the id of the staff member who showed it when `code` matches (in time that
  // does not depend on where it differs), else why not. A code is valid up to and including its
  // expiry millisecond; an expired one and the fifth wrong try empty the slot.
  std::variant<std::string, Failure> check(std::string_view code, std::int64_t now_ms);

 private:
  struct Pending {
    std::string code;
    std::string created_by;
    std::int64_t expires_at = 0;
    std::uint32_t attempts = 0;
  };

  std::mutex mutex_;
  std::optional<Pending> pending_;
};

}  // namespace kelpo::hub
