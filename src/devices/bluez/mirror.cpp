#include "devices/bluez/mirror.hpp"

#include <algorithm>

namespace kelpo::devices::bluez {

bool is_below(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() + 1 && path.starts_with(parent) && path[parent.size()] == '/';
}

void ObjectMirror::hear(const std::string& path, const Properties& device) {
  if (const auto rssi = integer_of(device, "RSSI")) objects_.heard[path] = *rssi;
}

void ObjectMirror::load(ManagedObjects objects) {
  {
    std::lock_guard guard(lock_);
    objects_ = Objects{std::move(objects), {}};
    for (const auto& [path, interfaces] : objects_.paths) {
      if (const auto device = interfaces.find(kDeviceInterface); device != interfaces.end()) {
        hear(path, device->second);
      }
    }
  }
  changed_.notify_all();
}

void ObjectMirror::add(const std::string& path, Interfaces interfaces) {
  {
    std::lock_guard guard(lock_);
    auto& known = objects_.paths[path];
    for (auto& [name, properties] : interfaces) {
      if (name == kDeviceInterface) hear(path, properties);
      known[name] = std::move(properties);
    }
  }
  changed_.notify_all();
}

void ObjectMirror::remove(const std::string& path, const std::vector<std::string>& interfaces) {
  {
    std::lock_guard guard(lock_);
    const auto hit = objects_.paths.find(path);
    if (hit != objects_.paths.end()) {
      for (const auto& name : interfaces) hit->second.erase(name);
      if (hit->second.empty()) objects_.paths.erase(hit);
    }
    if (std::ranges::find(interfaces, kDeviceInterface) != interfaces.end()) {
      objects_.heard.erase(path);
    }
  }
  changed_.notify_all();
}

void ObjectMirror::change(const std::string& path, const std::string& interface,
                          const Properties& changed, const std::vector<std::string>& invalidated) {
  {
    std::lock_guard guard(lock_);
    const auto object = objects_.paths.find(path);
    // Changes of an object not (or no longer) announced are dropped: it is not BlueZ's any more.
    if (object == objects_.paths.end()) return;
    const auto known = object->second.find(interface);
    if (known == object->second.end()) return;
    for (const auto& [name, value] : changed) known->second[name] = value;
    for (const auto& name : invalidated) known->second.erase(name);
    if (interface == kDeviceInterface) hear(path, changed);
  }
  changed_.notify_all();
}

void ObjectMirror::clear() {
  {
    std::lock_guard guard(lock_);
    objects_ = Objects{};
  }
  changed_.notify_all();
}

void ObjectMirror::forget_heard(const std::string& adapter) {
  std::lock_guard guard(lock_);
  std::erase_if(objects_.heard, [&](const auto& entry) { return is_below(entry.first, adapter); });
}

bool ObjectMirror::wait_for(std::chrono::milliseconds within,
                            const std::function<bool(const Objects&)>& ready) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, within, [&] { return ready(objects_); });
}

}  // namespace kelpo::devices::bluez
