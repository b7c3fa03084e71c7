#include "devices/bluez/central.hpp"

#include <chrono>
#include <string>

#include "devices/bluez/adapter.hpp"
#include "devices/bluez/session.hpp"
#include "devices/log.hpp"

namespace kelpo::devices::bluez {
namespace {

using namespace std::chrono_literals;

// How long BlueZ may take to list its objects on the first question.
constexpr auto kFirstAnswer = 5s;

// "hci0" of /org/bluez/hci0.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class Central final : public bluetooth::BleCentral {
 public:
  bluetooth::BleResult<std::vector<std::shared_ptr<bluetooth::BleAdapter>>> adapters() override {
    auto session = Session::open(kFirstAnswer);
    if (!session) return off(session.error());
    struct Found {
      std::vector<std::string> powered;
      std::vector<std::string> off;
    };
    const auto found = (*session)->mirror().read([](const Objects& objects) {
      Found found;
      for (const auto& [path, interfaces] : objects.paths) {
        const auto adapter = interfaces.find(kAdapterInterface);
        if (adapter == interfaces.end()) continue;
        auto& list =
            bool_of(adapter->second, "Powered").value_or(false) ? found.powered : found.off;
        list.push_back(path);
      }
      return found;
    });
    if (found.powered.empty()) {
      return off(found.off.empty()
                     ? std::string("BlueZ has no Bluetooth adapter")
                     : "the Bluetooth adapter " + name_of(found.off.front()) + " is turned off");
    }
    logger()->info("Bluetooth printers through BlueZ, adapter {}", name_of(found.powered.front()));
    std::vector<std::shared_ptr<bluetooth::BleAdapter>> adapters;
    for (const auto& path : found.powered) {
      adapters.push_back(std::make_shared<Adapter>(*session, path));
    }
    return adapters;
  }

 private:
  static std::vector<std::shared_ptr<bluetooth::BleAdapter>> off(const std::string& why) {
    logger()->warn("no Bluetooth until kelpo restarts: {}", why);
    return {};
  }
};

}  // namespace

std::shared_ptr<bluetooth::BleCentral> system_central() { return std::make_shared<Central>(); }

}  // namespace kelpo::devices::bluez
