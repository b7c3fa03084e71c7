#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/dns/txt.hpp"
#include "hub/mdns/announcement.hpp"
#include "hub/mdns_test_client.hpp"

namespace kelpo::hub::mdns {
namespace {

TEST(MdnsNames, SuffixInstanceAndHost) {
  EXPECT_EQ(hub_suffix("0190f1e2-aaaa-7bbb-8ccc-00000c2f9e41"), "0c2f9e41");
  EXPECT_EQ(hub_suffix("short"), "short");
  const auto s = hub_service("0190f1e2-aaaa-7bbb-8ccc-00000c2f9e41", "Casa Luna", 7420,
                             "ab12cd34ef56ab78cd90ef12ab34cd56ef78ab90cd12ef34ab56cd78ef90ab12");
  EXPECT_EQ(s.instance.to_text(), "Casa Luna (0c2f9e41)._kelpo._tcp.local.");
  EXPECT_EQ(s.host.to_text(), "kelpo-0c2f9e41.local.");
  EXPECT_EQ(s.port, 7420);
  // Five TXT strings in this order; fp is the first 16 characters of the fingerprint.
  EXPECT_EQ(s.txt.strings,
            (std::vector<std::string>{"v=1", "id=0190f1e2-aaaa-7bbb-8ccc-00000c2f9e41",
                                      "name=Casa Luna", "api=1", "fp=ab12cd34ef56ab78"}));
}

TEST(MdnsNames, LongRestaurantNamesAreCutOnACharacterBoundaryKeepingTheSuffix) {
  std::string name;
  for (int i = 0; i < 30; ++i) name += "ñ";  // 60 bytes
  const std::string label = instance_label(name, "0c2f9e41");
  EXPECT_LE(label.size(), dns::kMaxLabelBytes);
  EXPECT_TRUE(label.ends_with(" (0c2f9e41)"));
  EXPECT_EQ(label, std::string(name, 0, 52) + " (0c2f9e41)");  // 26 whole ñ
  const std::string odd = "x" + name;                          // one byte shifts every boundary
  EXPECT_EQ(instance_label(odd, "0c2f9e41"), std::string(odd, 0, 51) + " (0c2f9e41)");
  EXPECT_EQ(instance_label("Casa Luna", "0c2f9e41"), "Casa Luna (0c2f9e41)");
  // A name this long still registers: the service's names all pass the wire checks.
  const auto service = hub_service("0c2f9e41", odd + odd, 7420, "fp");
  EXPECT_TRUE(service.instance.check());
}

// Records what the announcer asks of the registry; `fail_next` makes registrations fail.
struct FakeRegistry : ServiceRegistry {
  struct Log {
    std::vector<std::string> calls;
    int fail_next = 0;
  };
  explicit FakeRegistry(std::shared_ptr<Log> log) : log(std::move(log)) {}
  std::expected<void, std::string> add(Service service) override {
    log->calls.push_back("add " + service.instance.labels.front());
    if (log->fail_next > 0) {
      --log->fail_next;
      return std::unexpected("refused");
    }
    return {};
  }
  bool remove(const dns::Name& instance, std::chrono::milliseconds timeout) override {
    log->calls.push_back("remove " + instance.labels.front() + " " +
                         std::to_string(timeout.count()));
    return true;
  }
  std::shared_ptr<Log> log;
};

TEST(MdnsAnnouncer, RenamesWithdrawsAndEnds) {
  auto log = std::make_shared<FakeRegistry::Log>();
  {
    auto announcer =
        Announcer::start("hub-0c2f9e41", "kelpo", 7420, "fp", std::make_unique<FakeRegistry>(log));
    ASSERT_TRUE(announcer);
    (*announcer)->set_name("kelpo");  // unchanged: nothing to do
    (*announcer)->set_name("Casa Luna");
    EXPECT_EQ((*announcer)->announced_name(), "Casa Luna");
  }
  EXPECT_EQ(log->calls, (std::vector<std::string>{
                            "add kelpo (0c2f9e41)", "remove kelpo (0c2f9e41) 0",
                            "add Casa Luna (0c2f9e41)", "remove Casa Luna (0c2f9e41) 500"}));
}

TEST(MdnsAnnouncer, AFailedRenameIsTriedAgainWithTheSameName) {
  auto log = std::make_shared<FakeRegistry::Log>();
  auto announcer =
      Announcer::start("hub-0c2f9e41", "kelpo", 7420, "fp", std::make_unique<FakeRegistry>(log));
  ASSERT_TRUE(announcer);
  log->fail_next = 1;
  (*announcer)->set_name("Casa Luna");
  EXPECT_EQ((*announcer)->announced_name(), std::nullopt);
  (*announcer)->set_name("Casa Luna");  // next tick, same name: registers now
  EXPECT_EQ((*announcer)->announced_name(), "Casa Luna");
  EXPECT_EQ(log->calls,
            (std::vector<std::string>{"add kelpo (0c2f9e41)", "remove kelpo (0c2f9e41) 0",
                                      "add Casa Luna (0c2f9e41)", "add Casa Luna (0c2f9e41)"}));
  announcer->reset();
  EXPECT_EQ(log->calls.back(), "remove Casa Luna (0c2f9e41) 500");
}

TEST(MdnsAnnouncer, StartFailsWhenTheFirstRegistrationFails) {
  auto log = std::make_shared<FakeRegistry::Log>();
  log->fail_next = 1;
  auto announcer =
      Announcer::start("hub-0c2f9e41", "kelpo", 7420, "fp", std::make_unique<FakeRegistry>(log));
  ASSERT_FALSE(announcer);
  EXPECT_EQ(announcer.error(), "refused");
}

// The task with a real responder on loopback: it follows the restaurant name from the store.
TEST(MdnsAnnouncementTask, FollowsTheRestaurantNameOnItsTicks) {
  std::mutex mutex;
  Identity identity{"0190f1e2-aaaa-7bbb-8ccc-00000c2f9e41", "kelpo"};
  int reads = 0;
  AnnouncementTask::Options options;
  options.period = std::chrono::milliseconds(20);
  const testing::UdpPortLease lease;
  ASSERT_NE(lease.port(), 0);
  options.responder.port = lease.port();
  options.responder.multicast = false;
  options.responder.interfaces = [] { return std::vector<NetworkInterface>{}; };
  const auto port = options.responder.port;
  auto instance_seen = [&]() -> std::string {
    dns::Message q;
    q.questions.push_back({*dns::Name::parse(kServiceType), 12});
    testing::LegacyClient client;
    auto a = client.ask(q, port);
    if (!a || a->answers.empty()) return "";
    return std::get<dns::PtrRecord>(a->answers[0].data).target.labels.front();
  };
  // Asks until the responder answers `expected`, pausing between asks: before the task's first
  // tick the port refuses at once, and a hundred quick refusals are over long before a loaded
  // machine runs that tick. The bound only keeps a broken task from hanging the run.
  auto wait_for = [&](const std::string& expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      if (instance_seen() == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  {
    AnnouncementTask task(
        [&]() -> std::optional<Identity> {
          std::lock_guard lock(mutex);
          ++reads;
          return identity;
        },
        7420, "0123456789abcdef", options);
    EXPECT_TRUE(wait_for("kelpo (0c2f9e41)"));
    {
      std::lock_guard lock(mutex);
      identity.restaurant_name = "Casa Luna";
    }
    EXPECT_TRUE(wait_for("Casa Luna (0c2f9e41)"));
  }
  EXPECT_EQ(instance_seen(), "");  // ended: the responder is gone
  EXPECT_GE(reads, 2);
}

TEST(MdnsAnnouncementTask, AnnouncesNothingWithoutAnIdentity) {
  AnnouncementTask::Options options;
  options.period = std::chrono::milliseconds(20);
  const testing::UdpPortLease lease;
  ASSERT_NE(lease.port(), 0);
  options.responder.port = lease.port();
  options.responder.multicast = false;
  std::atomic<int> reads = 0;
  {
    AnnouncementTask task(
        [&]() -> std::optional<Identity> {
          ++reads;
          return std::nullopt;
        },
        7420, "fp", options);
    dns::Message q;
    q.questions.push_back({*dns::Name::parse(kServiceType), 12});
    testing::LegacyClient client;
    EXPECT_FALSE(client.ask(q, options.responder.port, 2));
  }
  EXPECT_EQ(reads, 1);  // the task ended at once instead of ticking
}

}  // namespace
}  // namespace kelpo::hub::mdns
