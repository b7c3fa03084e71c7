#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelpo::core {

// The in-memory wrong-PIN table: five wrong PINs in a row for one key lock that key for a
// minute. Keys are "staff:" plus a digest of a staff member's id (sign-in, override approval) or
// "device:" plus a device id (manager PIN on a table tablet).
//
// A key may escalate: each lock that follows another without a right PIN between them lasts twice
// as long as the one before, up to kMaxLockMs, so a tablet left with guests cannot be guessed at
// five PINs a minute for ever. Only a right PIN resets the series.
//
// An attempt is reserved before the PIN is verified, so that a burst of parallel guesses cannot
// all pass the lock test before any of them counts: a key accepts no new attempt while its
// failures plus the attempts still being verified reach the limit. The table is bounded because
// its keys come from callers.
class PinAttempts {
 public:
  static constexpr std::uint32_t kMaxFailures = 5;
  static constexpr std::int64_t kLockMs = 60'000;
  // Suggested wait when a key is not locked but its remaining tries are all being verified, or
  // the table has no room; those verifications finish within about a second.
  static constexpr std::int64_t kBusyRetryMs = 1'000;
  static constexpr std::size_t kDefaultCapacity = 4096;
  // The longest lock of an escalating key.
  static constexpr std::int64_t kMaxLockMs = 15 * 60'000;

  struct Refusal {
    enum class Reason {
      locked,  // wrong PINs locked the key
      busy,    // not locked, but its remaining tries are all being verified, or no room
    };
    Reason reason;
    std::int64_t retry_after_ms;
  };

  // How a key's locks grow when they follow one another.
  enum class Locks { fixed, escalating };

  // A lock that a wrong PIN has just set: the key's `count`-th lock in a row, lasting `lock_ms`.
  struct Lockout {
    std::uint32_t count = 0;
    std::int64_t lock_ms = 0;
    bool operator==(const Lockout&) const = default;
  };

  // One reserved try on a key. Report its outcome once with succeeded() or failed(); dropping it
  // without an outcome (the check itself broke) frees the reservation and counts nothing.
  class Attempt {
   public:
    Attempt(Attempt&& other) noexcept;
    Attempt& operator=(Attempt&&) = delete;
    Attempt(const Attempt&) = delete;
    ~Attempt();

    // The right PIN: the key's count is forgotten.
    void succeeded();
    // A wrong PIN, counted at the time the attempt began; the fifth locks the key, and only that
    // attempt learns of the lock (so exactly one caller reports each lockout).
    std::optional<Lockout> failed();

   private:
    friend class PinAttempts;
    Attempt(PinAttempts* table, std::string key, std::int64_t started_ms, Locks locks)
        : table_(table), key_(std::move(key)), started_ms_(started_ms), locks_(locks) {}
    PinAttempts* table_;
    std::string key_;
    std::int64_t started_ms_;
    Locks locks_;
  };

  explicit PinAttempts(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
  PinAttempts(const PinAttempts&) = delete;
  PinAttempts& operator=(const PinAttempts&) = delete;

  // Reserves a try on the key at `now_ms`, or refuses it: a locked key (`locked`) with the time
  // left on its lock, a key whose tries are all in flight or a full table (`busy`) with
  // kBusyRetryMs. A refused try counts nothing.
  // `locks` says how the key's locks grow; one key is always begun with the same value.
  std::expected<Attempt, Refusal> begin(std::string_view key, std::int64_t now_ms,
                                        Locks locks = Locks::fixed);

  // How long the `count`-th lock in a row of a key lasts.
  static std::int64_t lock_ms(Locks locks, std::uint32_t count);

  // Milliseconds left on the key's lock, or none when it is not locked.
  std::optional<std::int64_t> lock_remaining(std::string_view key, std::int64_t now_ms) const;

  std::size_t size() const;

 private:
  enum class Outcome { success, failure, abandoned };

  struct Entry {
    std::uint32_t failures = 0;
    std::int64_t locked_until = 0;
    std::uint32_t in_flight = 0;
    std::int64_t last_seen = 0;
    std::uint32_t lockouts = 0;  // locks in a row since the last right PIN (escalating keys)
  };

  std::optional<Lockout> finish(const std::string& key, std::int64_t started_ms, Outcome outcome,
                                Locks locks);
  // Called with the lock held when the table is full: drops idle entries without a series of
  // locks, else the unlocked entry seen longest ago. Entries that are locked or have tries in
  // flight are kept.
  void make_room(std::int64_t now_ms);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kelpo::core
