#include <gtest/gtest.h>

#include "hub/mdns/announcement.hpp"
#include "hub/mdns_test_client.hpp"

namespace kelpo::hub::mdns {
namespace {

using dns::Type;

// Multicast stays off in unit tests: nothing leaves the machine; questions come over loopback.
Responder::Config loopback_only() {
  Responder::Config config;
  config.port = 0;
  config.multicast = false;
  config.interfaces = [] {
    return std::vector<NetworkInterface>{{4242, "test0", {192, 0, 2, 10}}};
  };
  return config;
}

dns::Message browse() {
  dns::Message q;
  q.id = 0xBEEF;
  q.questions.push_back({*dns::Name::parse(kServiceType), static_cast<std::uint16_t>(Type::ptr)});
  return q;
}

TEST(MdnsResponder, AnswersALegacyQueryByUnicastWithTheServiceRecords) {
  auto responder = Responder::start(loopback_only());
  ASSERT_TRUE(responder) << responder.error();
  ASSERT_TRUE((*responder)
                  ->add(hub_service("0190f1e2-aaaa-7bbb-8ccc-0d0c2f9e41", "Café Luna", 7420,
                                    "0123456789abcdef0123")));
  testing::LegacyClient client;
  auto a = client.ask(browse(), (*responder)->port(), 3);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, 0xBEEF);
  ASSERT_EQ(a->questions.size(), 1u);
  ASSERT_EQ(a->answers.size(), 1u);
  const auto& instance = std::get<dns::PtrRecord>(a->answers[0].data).target;
  EXPECT_EQ(instance.labels.front(), "Café Luna (0c2f9e41)");
  ASSERT_EQ(a->additionals.size(), 3u);
  const auto& txt = std::get<dns::TxtRecord>(a->additionals[1].data);
  EXPECT_EQ(txt.strings,
            (std::vector<std::string>{"v=1", "id=0190f1e2-aaaa-7bbb-8ccc-0d0c2f9e41",
                                      "name=Café Luna", "api=1", "fp=0123456789abcdef"}));
  EXPECT_EQ(std::get<dns::ARecord>(a->additionals[2].data).address, (Ipv4{192, 0, 2, 10}));
  for (const auto& r : a->additionals) EXPECT_LE(r.ttl, kLegacyTtl);
}

TEST(MdnsResponder, RefusesADuplicateAndForgetsARemovedService) {
  auto responder = Responder::start(loopback_only());
  ASSERT_TRUE(responder);
  const auto service = hub_service("hub-0c2f9e41", "Casa Luna", 7420, "fp");
  ASSERT_TRUE((*responder)->add(service));
  EXPECT_FALSE((*responder)->add(service));
  EXPECT_TRUE((*responder)->remove(service.instance, std::chrono::seconds(2)));
  EXPECT_TRUE((*responder)->remove(service.instance, std::chrono::seconds(2)));  // unknown: fine
  testing::LegacyClient client;
  EXPECT_FALSE(client.ask(browse(), (*responder)->port()));
  ASSERT_TRUE((*responder)->add(service));  // the name is free again
  EXPECT_TRUE(client.ask(browse(), (*responder)->port(), 3));
}

TEST(MdnsResponder, IgnoresGarbageAndKeepsAnswering) {
  auto responder = Responder::start(loopback_only());
  ASSERT_TRUE(responder);
  ASSERT_TRUE((*responder)->add(hub_service("hub-0c2f9e41", "Casa Luna", 7420, "fp")));
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons((*responder)->port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char garbage[] = "\x00\x01\x00\x00\x00\x05\xC0\x0C";
  ::sendto(fd, garbage, sizeof garbage, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
  testing::LegacyClient client;
  EXPECT_TRUE(client.ask(browse(), (*responder)->port(), 3));
}

TEST(MdnsResponder, ReportsAPortItCannotBind) {
  auto first = Responder::start(loopback_only());
  ASSERT_TRUE(first);
  // Reuse is allowed for port sharing, but a non-reusing holder of the port blocks the bind.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  socklen_t length = sizeof any;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
  auto config = loopback_only();
  config.port = ntohs(any.sin_port);
  auto second = Responder::start(config);
  ::close(fd);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("cannot bind UDP port"), std::string::npos);
}

}  // namespace
}  // namespace kelpo::hub::mdns
