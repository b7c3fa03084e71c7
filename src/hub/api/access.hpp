#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/devices/device_kind.hpp"
#include "core/staff/permissions.hpp"

// What a route demands of its caller, declared on the route itself. The router's layers enforce
// it and the API document's `security` is written from it, so the two cannot drift apart.
//
//   .access = public_route()                          no device token
//   .access = device_only().also(kKds, kTable)        a device token; screens and tablets too
//   .access = screen_or_staff()                       a screen, or a register with a session
//   .access = staff(Permission::manage_staff)         a session whose role holds the permission
//   .access = staff(Permission::void_items).overridable()   or a manager's one-time approval
namespace kelpo::hub {

using core::DeviceKind;
inline constexpr DeviceKind kRegister = DeviceKind::Register;
inline constexpr DeviceKind kMobile = DeviceKind::Mobile;
inline constexpr DeviceKind kKds = DeviceKind::Kds;
inline constexpr DeviceKind kTable = DeviceKind::Table;

// A small set of device kinds. `None` (a stored kind the hub does not know) is never a member.
class KindSet {
 public:
  constexpr KindSet() = default;
  constexpr KindSet(std::initializer_list<DeviceKind> kinds) {
    for (const auto kind : kinds) add(kind);
  }
  constexpr void add(DeviceKind kind) {
    if (kind != DeviceKind::None) bits_ |= bit(kind);
  }
  constexpr bool contains(DeviceKind kind) const {
    return kind != DeviceKind::None && (bits_ & bit(kind)) != 0;
  }
  // A kind by its stored text ("register", "kds", ...); an unknown text is in no set.
  bool contains(std::string_view kind_text) const;
  constexpr bool operator==(const KindSet&) const = default;

 private:
  static constexpr std::uint8_t bit(DeviceKind kind) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
  }
  std::uint8_t bits_ = 0;
};

// Whether and how the route wants a signed-in staff member (the `x-staff-session` header).
enum class StaffNeed {
  none,             // never read
  screen_or_staff,  // a station screen or table tablet goes without; every other caller needs one
  required,         // every caller needs a live session
  // The handler reads the header itself and the frame resolves nothing: signing out ends whatever
  // session the header names, live or not, and answers the same without one.
  header_only,
};

// Whether a protected POST passes the idempotency layer.
enum class Idempotency {
  guarded,                 // claimed, stored and replayed by its Idempotency-Key
  exempt_secret_answer,    // the answer carries a fresh secret, which must never be stored
  exempt_changes_nothing,  // the route writes nothing, so a retry is harmless
};

struct Access {
  bool device = true;  // a device token (or the local token) is needed
  // Kinds of paired devices that may call; the hub's own interface reaches every protected route.
  KindSet kinds{kRegister, kMobile};
  StaffNeed staff = StaffNeed::required;
  // Checked after the body was read; needs `staff == required`.
  std::optional<core::Permission> permission = std::nullopt;
  // A manager's `x-override-token` may stand in for `permission`. The frame then refuses no
  // one for the permission: the handler asks `Context::approve` in its own write transaction,
  // at the point its order of checks gives the permission, with or without a token.
  bool override_allowed = false;

  // Adds kinds of devices that may call the route besides registers and phones.
  template <class... Kinds>
  constexpr Access also(Kinds... more) const {
    Access copy = *this;
    (copy.kinds.add(more), ...);
    return copy;
  }
  constexpr Access overridable() const {
    Access copy = *this;
    copy.override_allowed = true;
    return copy;
  }
};

// No device token: health, the API document, pairing.
constexpr Access public_route() {
  return Access{.device = false, .kinds = {}, .staff = StaffNeed::none};
}
// A device token and nothing more.
constexpr Access device_only() { return Access{.staff = StaffNeed::none}; }
// A station screen or table tablet as it is, anyone else signed in.
constexpr Access screen_or_staff() { return Access{.staff = StaffNeed::screen_or_staff}; }
// A live staff session, and the permission when one is named.
constexpr Access staff() { return Access{}; }
constexpr Access staff(core::Permission permission) { return Access{.permission = permission}; }
// The session header goes to the handler unresolved (signing out).
constexpr Access staff_header() { return Access{.staff = StaffNeed::header_only}; }

}  // namespace kelpo::hub
