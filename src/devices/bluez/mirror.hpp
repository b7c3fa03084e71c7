#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devices/bluez/values.hpp"

// BlueZ's objects as it last reported them, kept up to date from its signals, so that most
// questions of the printing are answered without a call.
namespace kelpo::devices::bluez {

struct Objects {
  ManagedObjects paths;
  // The devices heard advertising since their adapter last forgot them, with the last signal
  // strength heard. BlueZ drops a device's RSSI when a scan stops; the last one heard stays here.
  std::map<std::string, std::int64_t> heard;
};

// Written by the bus thread, read by any thread. Every change wakes the waiters.
class ObjectMirror {
 public:
  // Replaces everything with the answer of GetManagedObjects.
  void load(ManagedObjects objects);
  void add(const std::string& path, Interfaces interfaces);
  void remove(const std::string& path, const std::vector<std::string>& interfaces);
  void change(const std::string& path, const std::string& interface, const Properties& changed,
              const std::vector<std::string>& invalidated);
  // BlueZ left the bus: it has no objects any more.
  void clear();
  // Forgets what the devices of `adapter` were heard saying.
  void forget_heard(const std::string& adapter);

  template <class Reader>
  auto read(Reader reader) const {
    std::lock_guard guard(lock_);
    return reader(objects_);
  }
  // Waits until `ready` holds, at most `within`; false when it did not.
  bool wait_for(std::chrono::milliseconds within,
                const std::function<bool(const Objects&)>& ready) const;

 private:
  void hear(const std::string& path, const Properties& device);  // under lock_

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  Objects objects_;
};

// Whether `path` lies below `parent` in the object tree.
bool is_below(const std::string& path, const std::string& parent);

}  // namespace kelpo::devices::bluez
