#include "hub/net/held_bodies.hpp"

#include <algorithm>

namespace kelpo::hub::h2 {

namespace {

template <class Map, class Key>
void take_off(Map& map, const Key& key, std::size_t bytes) {
  const auto it = map.find(key);
  if (it == map.end()) return;
  it->second -= std::min(it->second, bytes);
  if (it->second == 0) map.erase(it);
}

}  // namespace

bool HeldBodies::fits(const Holder& holder, std::size_t bytes) const {
  const std::lock_guard lock(mutex_);
  if (of(counts_.connections, holder.connection) + bytes > bounds_.connection) return false;
  if (!holder.device.empty()) return of(counts_.devices, holder.device) + bytes <= bounds_.device;
  if (holder.address.empty()) return true;
  return of(counts_.addresses, holder.address) + bytes <= bounds_.address &&
         counts_.tokenless + bytes <= bounds_.tokenless;
}

bool HeldBodies::shared_full(const Holder& holder) const {
  const std::lock_guard lock(mutex_);
  if (!holder.device.empty()) return of(counts_.devices, holder.device) >= bounds_.device;
  if (holder.address.empty()) return false;
  return of(counts_.addresses, holder.address) >= bounds_.address ||
         counts_.tokenless >= bounds_.tokenless;
}

void HeldBodies::add(const Holder& holder, std::size_t bytes) {
  if (bytes == 0) return;
  const std::lock_guard lock(mutex_);
  counts_.connections[holder.connection] += bytes;
  counts_.all += bytes;
  if (!holder.device.empty()) {
    counts_.devices[holder.device] += bytes;
  } else if (!holder.address.empty()) {
    counts_.addresses[holder.address] += bytes;
    counts_.tokenless += bytes;
  }
}

void HeldBodies::remove(const Holder& holder, std::size_t bytes) {
  if (bytes == 0) return;
  const std::lock_guard lock(mutex_);
  take_off(counts_.connections, holder.connection, bytes);
  counts_.all -= std::min(counts_.all, bytes);
  if (!holder.device.empty()) {
    take_off(counts_.devices, holder.device, bytes);
  } else if (!holder.address.empty()) {
    take_off(counts_.addresses, holder.address, bytes);
    counts_.tokenless -= std::min(counts_.tokenless, bytes);
  }
}

std::uint64_t HeldBodies::next_connection() {
  const std::lock_guard lock(mutex_);
  return ++connections_made_;
}

HeldBodies::Counts HeldBodies::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace kelpo::hub::h2
