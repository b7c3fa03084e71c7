#include <gtest/gtest.h>

#include "core/dns/txt.hpp"
#include "hub/mdns/zone.hpp"

namespace kelpo::hub::mdns {
namespace {

using dns::Type;

dns::Name name(std::string_view text) { return *dns::Name::parse(text); }
std::uint16_t t(Type type) { return static_cast<std::uint16_t>(type); }

Service casa_luna() {
  Service s;
  s.type = name("_kelpo._tcp.local");
  s.instance = s.type.child("Casa Luna (0c2f9e41)");
  s.host = name("kelpo-0c2f9e41.local");
  s.port = 7420;
  s.txt = dns::TxtRecord{{"v=1", "id=x", "name=Casa Luna", "api=1", "fp=0123456789abcdef"}};
  return s;
}

const std::vector<Ipv4> kAddresses{{10, 0, 0, 7}};

dns::Message query(std::string_view qname, Type type) {
  dns::Message q;
  q.id = 77;
  q.questions.push_back({name(qname), t(type)});
  return q;
}

std::vector<std::uint16_t> types(const std::vector<dns::Record>& records) {
  std::vector<std::uint16_t> out;
  for (const auto& r : records) out.push_back(r.type());
  return out;
}

TEST(MdnsZone, BrowseQueryGetsPointerWithEverythingToResolveIt) {
  auto a = answer(query("_kelpo._tcp.local", Type::ptr), {casa_luna()}, kAddresses, {});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->flags, dns::kFlagResponse | dns::kFlagAuthoritative);
  EXPECT_EQ(a->id, 0);
  EXPECT_TRUE(a->questions.empty());
  ASSERT_EQ(a->answers.size(), 1u);
  EXPECT_EQ(std::get<dns::PtrRecord>(a->answers[0].data).target, casa_luna().instance);
  EXPECT_FALSE(a->answers[0].cache_flush);  // shared record
  EXPECT_EQ(a->answers[0].ttl, kServiceTtl);
  EXPECT_EQ(types(a->additionals), (std::vector{t(Type::srv), t(Type::txt), t(Type::a)}));
  for (const auto& r : a->additionals) EXPECT_TRUE(r.cache_flush);
  const auto& srv = std::get<dns::SrvRecord>(a->additionals[0].data);
  EXPECT_EQ(srv.port, 7420);
  EXPECT_EQ(srv.target, casa_luna().host);
  EXPECT_EQ(std::get<dns::ARecord>(a->additionals[2].data).address, kAddresses[0]);
}

TEST(MdnsZone, AnswersEachRecordByNameAndTypeIgnoringCase) {
  struct Case {
    std::string qname;
    Type type;
    std::vector<std::uint16_t> answers;
  };
  const Case cases[] = {
      {"casa luna (0C2F9E41)._kelpo._tcp.local", Type::srv, {t(Type::srv)}},
      {"Casa Luna (0c2f9e41)._kelpo._tcp.local", Type::txt, {t(Type::txt)}},
      {"Casa Luna (0c2f9e41)._kelpo._tcp.local", Type::any, {t(Type::srv), t(Type::txt)}},
      {"KELPO-0c2f9e41.local", Type::a, {t(Type::a)}},
      {"kelpo-0c2f9e41.local", Type::any, {t(Type::a)}},
      {"_services._dns-sd._udp.local", Type::ptr, {t(Type::ptr)}},
      {"_KELPO._tcp.local", Type::any, {t(Type::ptr)}},
  };
  for (const auto& c : cases) {
    auto a = answer(query(c.qname, c.type), {casa_luna()}, kAddresses, {});
    ASSERT_TRUE(a) << c.qname;
    EXPECT_EQ(types(a->answers), c.answers) << c.qname;
  }
}

TEST(MdnsZone, StaysSilentWhenItHoldsNothingAsked) {
  const dns::Message silent[] = {
      query("_other._tcp.local", Type::ptr),
      query("kelpo-0c2f9e41.local", Type::aaaa),
      query("Casa Luna (0c2f9e41)._kelpo._tcp.local", Type::a),
  };
  for (const auto& q : silent) EXPECT_FALSE(answer(q, {casa_luna()}, kAddresses, {}));
  EXPECT_FALSE(answer(query("_kelpo._tcp.local", Type::ptr), {}, kAddresses, {}));
  auto response = query("_kelpo._tcp.local", Type::ptr);
  response.flags = dns::kFlagResponse;
  EXPECT_FALSE(answer(response, {casa_luna()}, kAddresses, {}));
}

TEST(MdnsZone, SkipsKnownAnswersWithHalfTheirLifetimeLeft) {
  auto q = query("_kelpo._tcp.local", Type::ptr);
  dns::Record known{q.questions[0].name, dns::kClassIn, false, kServiceTtl / 2,
                    dns::PtrRecord{casa_luna().instance}};
  q.answers.push_back(known);
  EXPECT_FALSE(answer(q, {casa_luna()}, kAddresses, {}));
  q.answers[0].ttl = kServiceTtl / 2 - 1;  // about to expire: answer again
  EXPECT_TRUE(answer(q, {casa_luna()}, kAddresses, {}));
}

TEST(MdnsZone, LegacyUnicastGetsIdQuestionShortLifetimesAndNoFlushBit) {
  auto q = query("_kelpo._tcp.local", Type::ptr);
  auto a = answer(q, {casa_luna()}, kAddresses, QueryOrigin{.legacy_unicast = true});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, 77);
  EXPECT_EQ(a->questions, q.questions);
  for (const auto* section : {&a->answers, &a->additionals}) {
    for (const auto& r : *section) {
      EXPECT_LE(r.ttl, kLegacyTtl);
      EXPECT_FALSE(r.cache_flush);
    }
  }
  EXPECT_EQ(a->additionals.size(), 3u);
}

TEST(MdnsZone, AnnouncementAndGoodbye) {
  auto hello = announcement(casa_luna(), kAddresses, false);
  EXPECT_TRUE(hello.is_response());
  EXPECT_EQ(types(hello.answers),
            (std::vector{t(Type::ptr), t(Type::srv), t(Type::txt), t(Type::a)}));
  for (const auto& r : hello.answers) EXPECT_GT(r.ttl, 0u);
  auto bye = announcement(casa_luna(), kAddresses, true);
  EXPECT_EQ(types(bye.answers), (std::vector{t(Type::ptr), t(Type::srv), t(Type::txt)}));
  for (const auto& r : bye.answers) EXPECT_EQ(r.ttl, 0u);
}

}  // namespace
}  // namespace kelpo::hub::mdns
