#include "hub/pairing/pairing_slot.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/digest.hpp"

namespace kelpo::hub {

std::string PairingSlot::code_of_draw(std::uint32_t draw) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%06u", static_cast<unsigned>(draw % 1'000'000u));
  return std::string(text.data());
}

PairingSlot::Issued PairingSlot::issue(std::string created_by, std::int64_t now_ms) {
  std::array<unsigned char, 4> bytes{};
  core::fill_random(bytes);
  std::uint32_t draw = 0;
  std::memcpy(&draw, bytes.data(), sizeof draw);
  return issue_drawn(draw, std::move(created_by), now_ms);
}

PairingSlot::Issued PairingSlot::issue_drawn(std::uint32_t draw, std::string created_by,
                                             std::int64_t now_ms) {
  Issued issued{code_of_draw(draw), now_ms + kLifetimeMs};
  std::lock_guard lock(mutex_);
  pending_ = Pending{issued.code, std::move(created_by), issued.expires_at, 0};
  return issued;
}

void PairingSlot::cancel() {
  std::lock_guard lock(mutex_);
  pending_.reset();
}

std::variant<std::string, PairingSlot::Failure> PairingSlot::check(std::string_view code,
                                                                   std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (!pending_) return Failure::no_code;
  if (now_ms > pending_->expires_at) {
    pending_.reset();
    return Failure::expired;
  }
  if (core::constant_time_equal(code, pending_->code)) {
    std::string created_by = std::move(pending_->created_by);
    pending_.reset();
    return created_by;
  }
  if (++pending_->attempts >= kMaxWrongTries) pending_.reset();
  return Failure::wrong_code;
}

}  // namespace kelpo::hub
