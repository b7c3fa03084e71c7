#include "hub/pairing/pairing_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <variant>
#include <vector>

#include "hub/pairing/lan_addresses.hpp"

namespace kelpo::hub {
namespace {

using Failure = PairingSlot::Failure;
using Outcome = std::variant<std::string, Failure>;
constexpr std::int64_t kT0 = 1'700'000'000'000;

TEST(PairingSlot, CodesAreTheDrawModuloAMillionPaddedToSixDigits) {
  const std::pair<std::uint32_t, const char*> cases[] = {{42, "000042"},
                                                         {0, "000000"},
                                                         {999'999, "999999"},
                                                         {1'000'000, "000000"},
                                                         {4'294'967'295u, "967295"}};
  for (const auto& [draw, code] : cases) EXPECT_EQ(PairingSlot::code_of_draw(draw), code) << draw;
  PairingSlot slot;
  for (int i = 0; i < 20; ++i) {
    const auto issued = slot.issue("staff-1", kT0);
    EXPECT_EQ(issued.code.size(), 6u);
    EXPECT_EQ(issued.code.find_first_not_of("0123456789"), std::string::npos) << issued.code;
    EXPECT_EQ(issued.expires_at, kT0 + 300'000);
  }
}

TEST(PairingSlot, ACodeWorksOnceUntilTheEndOfItsLastMillisecond) {
  struct Case {
    const char* what;
    std::int64_t tried_at;
    Outcome first;
    Outcome then;  // the right code once more
  };
  const Case cases[] = {
      {"in time", kT0 + 1, std::string("ana"), Failure::no_code},
      {"at its expiry", kT0 + 300'000, std::string("ana"), Failure::no_code},
      {"a millisecond late", kT0 + 300'001, Failure::expired, Failure::no_code},
  };
  for (const auto& c : cases) {
    PairingSlot slot;
    slot.issue_drawn(123456, "ana", kT0);
    EXPECT_EQ(slot.check("123456", c.tried_at), c.first) << c.what;
    EXPECT_EQ(slot.check("123456", c.tried_at), c.then) << c.what;
  }
}

TEST(PairingSlot, TheFifthWrongTryVoidsTheCode) {
  PairingSlot slot;
  slot.issue_drawn(123456, "ana", kT0);
  for (const char* wrong : {"000000", "12345", "1234567", ""}) {
    EXPECT_EQ(slot.check(wrong, kT0), Outcome(Failure::wrong_code)) << wrong;
  }
  EXPECT_EQ(slot.check("123456", kT0), Outcome(std::string("ana")));  // four wrong, still good

  slot.issue_drawn(654321, "bea", kT0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(slot.check("111111", kT0), Outcome(Failure::wrong_code));
  EXPECT_EQ(slot.check("654321", kT0), Outcome(Failure::no_code));
}

TEST(PairingSlot, ANewCodeReplacesTheOldAndCancelEmptiesTheSlot) {
  PairingSlot slot;
  slot.issue_drawn(111111, "ana", kT0);
  slot.issue_drawn(222222, "bea", kT0 + 10);
  EXPECT_EQ(slot.check("111111", kT0 + 20), Outcome(Failure::wrong_code));
  EXPECT_EQ(slot.check("222222", kT0 + 20), Outcome(std::string("bea")));
  slot.issue_drawn(333333, "cal", kT0);
  slot.cancel();
  slot.cancel();  // harmless on an empty slot
  EXPECT_EQ(slot.check("333333", kT0), Outcome(Failure::no_code));
}

TEST(PairingSlot, OfManyDevicesSendingTheRightCodeAtOnceExactlyOneWins) {
  PairingSlot slot;
  slot.issue_drawn(424242, "ana", kT0);
  constexpr int kDevices = 16;
  std::atomic<int> won = 0, no_code = 0;
  std::latch start(kDevices);
  std::vector<std::thread> devices;
  for (int i = 0; i < kDevices; ++i) {
    devices.emplace_back([&] {
      start.arrive_and_wait();
      const auto outcome = slot.check("424242", kT0);
      if (std::holds_alternative<std::string>(outcome)) ++won;
      if (outcome == Outcome(Failure::no_code)) ++no_code;
    });
  }
  for (auto& d : devices) d.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(no_code.load(), kDevices - 1);
}

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {{a, b, c, d}};
}
IpAddress v6(std::vector<std::uint8_t> head, std::uint8_t last) {
  head.resize(15, 0);
  head.push_back(last);
  return {head};
}

TEST(LanAddresses, ReachableAddressesIpv4FirstInByteOrderEachOnce) {
  const auto picked = pick_lan_addresses({
      v6({0x20, 0x01, 0x0d, 0xb8}, 2), v4(192, 168, 1, 20), v4(127, 0, 0, 1),  // loopback
      v4(169, 254, 3, 4),                                                      // link-local
      v6({}, 1),                                                               // ::1
      v6({0xfe, 0x80}, 7),                                                     // link-local
      v6({0xfe, 0xbf}, 7),                                                     // still fe80::/10
      v4(10, 0, 0, 9), v4(192, 168, 1, 3),
      v4(192, 168, 1, 20),  // a second interface with the same address
      v6({0x20, 0x01, 0x0d, 0xb8}, 1), v6({0xfe, 0xc0}, 1),  // outside fe80::/10
  });
  const std::vector<std::string> expected{"10.0.0.9",    "192.168.1.3", "192.168.1.20",
                                          "2001:db8::1", "2001:db8::2", "fec0::1"};
  EXPECT_EQ(picked, expected);
  EXPECT_TRUE(pick_lan_addresses({v4(127, 1, 2, 3), v6({}, 1)}).empty());
}

}  // namespace
}  // namespace kelpo::hub
