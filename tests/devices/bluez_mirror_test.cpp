#include "devices/bluez/mirror.hpp"

#include <gtest/gtest.h>

#include "devices/bluez/peripheral.hpp"

namespace kelpo::devices::bluez {
namespace {

const std::string kAdapter = "/org/bluez/hci0";
const std::string kPrinter = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";
const std::string kOther = "/org/bluez/hci1/dev_11_22_33_44_55_66";

Interfaces device(std::optional<std::int64_t> rssi) {
  Properties properties{{"Address", std::string("AA:BB:CC:DD:EE:01")}};
  if (rssi) properties["RSSI"] = *rssi;
  return {{kDeviceInterface, properties}};
}

std::map<std::string, std::int64_t> heard(const ObjectMirror& mirror) {
  return mirror.read([](const Objects& objects) { return objects.heard; });
}

// BlueZ drops a device's RSSI when a scan stops: the last strength heard stays; a device never
// heard (known from an earlier pairing, say) is not heard; forgetting one adapter leaves the
// others' devices, and a device that goes is forgotten with it.
TEST(ObjectMirror, RemembersWhatEachDeviceWasLastHeardSaying) {
  ObjectMirror mirror;
  mirror.load({{kAdapter, {{kAdapterInterface, {{"Powered", true}}}}},
               {kPrinter, device(std::nullopt)},
               {kOther, device(-50)}});
  EXPECT_EQ(heard(mirror), (std::map<std::string, std::int64_t>{{kOther, -50}}));

  mirror.change(kPrinter, kDeviceInterface, {{"RSSI", std::int64_t{-70}}}, {});
  mirror.change(kPrinter, kDeviceInterface, {{"RSSI", std::int64_t{-64}}}, {});
  mirror.change(kPrinter, kDeviceInterface, {}, {"RSSI"});
  EXPECT_EQ(heard(mirror), (std::map<std::string, std::int64_t>{{kPrinter, -64}, {kOther, -50}}));

  mirror.forget_heard(kAdapter);
  EXPECT_EQ(heard(mirror), (std::map<std::string, std::int64_t>{{kOther, -50}}));
  mirror.remove(kOther, {kDeviceInterface});
  EXPECT_TRUE(heard(mirror).empty());
  // A change of an object BlueZ no longer has is not BlueZ's: it brings nothing back.
  mirror.change(kOther, kDeviceInterface, {{"RSSI", std::int64_t{-40}}}, {});
  EXPECT_TRUE(heard(mirror).empty());
  EXPECT_FALSE(mirror.read([](const Objects& o) { return o.paths.contains(kOther); }));
}

// A waiter wakes on the change it waits for, from another thread; without it the wait ends at
// its bound and says so.
TEST(ObjectMirror, AWaitEndsWithTheChangeOrAtItsBound) {
  using namespace std::chrono_literals;
  ObjectMirror mirror;
  mirror.add(kPrinter, device(-60));
  auto resolved = [](const Objects& objects) {
    const auto& properties = objects.paths.at(kPrinter).at(kDeviceInterface);
    return bool_of(properties, "ServicesResolved").value_or(false);
  };
  EXPECT_FALSE(mirror.wait_for(10ms, resolved));
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    mirror.change(kPrinter, kDeviceInterface, {{"ServicesResolved", true}}, {});
  });
  EXPECT_TRUE(mirror.wait_for(std::chrono::minutes(1), resolved));
  later.join();
}

TEST(DeviceAddress, ReadsOnlyBlueZsColonForm) {
  EXPECT_EQ(device_address("AA:bb:0C:dd:EE:01"),
            (std::array<std::uint8_t, 6>{0xAA, 0xBB, 0x0C, 0xDD, 0xEE, 0x01}));
  for (const char* text :
       {"AA-BB-CC-DD-EE-01", "AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE:0G", "AA:BB:CC:DD:EE:011", ""}) {
    EXPECT_FALSE(device_address(text)) << text;
  }
}

}  // namespace
}  // namespace kelpo::devices::bluez
