#include "client/discovery.hpp"

#include <gtest/gtest.h>

#include "core/dns/txt.hpp"
#include "core/json/writer.hpp"

namespace kelpo::client::discover {
namespace {

namespace dns = core::dns;
using boost::asio::ip::make_address;

ResolvedService service(std::vector<std::string> txt,
                        std::vector<std::string> addresses = {"10.0.0.5"},
                        std::uint16_t port = 7420) {
  ResolvedService s;
  s.txt.strings = std::move(txt);
  for (const auto& a : addresses) s.addresses.push_back(make_address(a));
  s.port = port;
  return s;
}

std::vector<std::string> ids(const std::vector<DiscoveredHub>& hubs) {
  std::vector<std::string> out;
  for (const auto& h : hubs) out.push_back(h.id);
  return out;
}

TEST(HubCollector, TheLaterResolutionOfOneIdWins) {
  HubCollector c;
  c.add(service({"id=h1", "name=Bar"}, {"10.0.0.5"}));
  c.add(service({"id=h1", "name=Bar"}, {"10.0.0.9"}));
  const auto hubs = c.hubs();
  ASSERT_EQ(hubs.size(), 1u);
  EXPECT_EQ(hubs[0].addresses, std::vector{make_address("10.0.0.9")});
}

TEST(HubCollector, OrdersByNameThenById) {
  HubCollector c;
  c.add(service({"id=h3", "name=Bar"}));
  c.add(service({"id=h2", "name=Alpha"}));
  c.add(service({"id=h1", "name=Bar"}));
  c.add(service({"id=h0", "name=Alphabet"}));
  c.add(service({"id=h9"}));  // no name: empty text, first
  EXPECT_EQ(ids(c.hubs()), (std::vector<std::string>{"h9", "h2", "h0", "h1", "h3"}));
}

TEST(HubCollector, SortsIpv4NumericallyBeforeIpv6) {
  HubCollector c;
  c.add(service({"id=h"}, {"fe80::2", "10.0.0.20", "fe80::1:0", "10.0.0.3"}));
  EXPECT_EQ(c.hubs()[0].addresses,
            (std::vector{make_address("10.0.0.3"), make_address("10.0.0.20"),
                         make_address("fe80::2"), make_address("fe80::1:0")}));
}

TEST(HubCollector, ReadsTxtKeysInAnyCaseFirstOneCounting) {
  HubCollector c;
  c.add(service({"ID=h1", "Name=Bar", "name=Other", "FP=0123456789abcdef", "API=1", "v=1"}));
  const auto hub = c.hubs().at(0);
  EXPECT_EQ(hub.id, "h1");
  EXPECT_EQ(hub.name, "Bar");
  EXPECT_EQ(hub.fingerprint, "0123456789abcdef");
  EXPECT_EQ(hub.api, 1u);
}

TEST(HubCollector, MissingOrUnreadableValuesReadAsEmpty) {
  HubCollector c;
  c.add(service({"name=No id"}));                           // skipped
  c.add(service({"id=h1", "name", "fp="}));                 // name without a value
  c.add(service({"id=h2", std::string("name=\xff\xfe")}));  // not UTF-8
  const auto hubs = c.hubs();
  ASSERT_EQ(ids(hubs), (std::vector<std::string>{"h1", "h2"}));
  for (const auto& h : hubs) {
    EXPECT_EQ(h.name, "") << h.id;
    EXPECT_EQ(h.fingerprint, "") << h.id;
    EXPECT_EQ(h.api, 0u) << h.id;
  }
}

TEST(HubCollector, KeepsABoundedNumberOfHubs) {
  HubCollector c;
  for (int i = 0; i < 200; ++i) c.add(service({"id=h" + std::to_string(1000 + i)}));
  EXPECT_EQ(c.hubs().size(), 64u);
  // A hub already kept is still updated.
  c.add(service({"id=h1000", "name=Zed"}));
  EXPECT_EQ(c.hubs().back().name, "Zed");
}

TEST(ParseApi, AcceptsDigitsWithOptionalPlusWithin32Bits) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1", 1},  {"+1", 1},  {"01", 1},         {"4294967295", 4294967295u},
      {"-1", 0}, {"1.0", 0}, {"4294967296", 0}, {"", 0},
      {"+", 0},  {"++1", 0}, {" 1", 0},         {"99999999999999999999999", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_api(text), value) << text;
}

TEST(DiscoveredHub, JsonHasSixKeysInOrder) {
  DiscoveredHub hub{"h1", "Bar", {make_address("10.0.0.5")}, 7420, "0123456789abcdef", 1};
  EXPECT_EQ(core::json::to_compact(to_json(hub)),
            R"({"id":"h1","name":"Bar","addresses":["10.0.0.5"],"port":7420,)"
            R"("fingerprint":"0123456789abcdef","api":1})");
  hub.addresses = {make_address("fe80::1")};
  EXPECT_EQ(core::json::to_compact(*to_json(hub).find("addresses")), R"(["fe80::1"])");
}

dns::Record record(const char* name, dns::RecordData data, std::uint32_t ttl = 120) {
  dns::Record r;
  r.name = *dns::Name::parse(name);
  r.ttl = ttl;
  r.data = std::move(data);
  return r;
}

dns::Message response(std::vector<dns::Record> answers, std::vector<dns::Record> additionals = {}) {
  dns::Message m;
  m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  m.answers = std::move(answers);
  m.additionals = std::move(additionals);
  return m;
}

TEST(BrowseCache, ResolvesAnInstanceFromOneAnnouncement) {
  BrowseCache cache;
  const auto resolved = cache.add(response(
      {record("_kelpo._tcp.local", dns::PtrRecord{*dns::Name::parse("Bar._kelpo._tcp.local")})},
      {record("Bar._kelpo._tcp.local", dns::SrvRecord{0, 0, 7420, *dns::Name::parse("pc.local")}),
       record("Bar._kelpo._tcp.local", dns::TxtRecord{{"id=h1", "api=1"}}),
       record("pc.local", dns::ARecord{{10, 0, 0, 5}})}));
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].port, 7420);
  EXPECT_EQ(resolved[0].addresses, std::vector{make_address("10.0.0.5")});
  EXPECT_EQ(dns::txt_value(resolved[0].txt, "id"), "h1");
}

TEST(BrowseCache, ResolvesAcrossMessagesAndAsksForWhatIsMissing) {
  BrowseCache cache;
  EXPECT_TRUE(cache
                  .add(response({record("_kelpo._tcp.local", dns::PtrRecord{*dns::Name::parse(
                                                                 "Bar._kelpo._tcp.local")})}))
                  .empty());
  // The PTR question is always there; SRV and TXT of the instance are asked for.
  EXPECT_EQ(cache.query().questions.size(), 3u);
  EXPECT_TRUE(cache
                  .add(response({record("Bar._kelpo._tcp.local",
                                        dns::SrvRecord{0, 0, 7420, *dns::Name::parse("pc.local")}),
                                 record("Bar._kelpo._tcp.local", dns::TxtRecord{{"id=h1"}})}))
                  .empty());
  EXPECT_EQ(cache.query().questions.size(), 2u);  // PTR, and the host's address
  EXPECT_EQ(cache.add(response({record("pc.local", dns::ARecord{{10, 0, 0, 7}})})).size(), 1u);
  // Questions are not answers: nothing taken from them.
  dns::Message question;
  question.answers = {
      record("_kelpo._tcp.local", dns::PtrRecord{*dns::Name::parse("X._kelpo._tcp.local")})};
  EXPECT_TRUE(cache.add(question).empty());
  EXPECT_EQ(cache.instance_count(), 1u);
}

TEST(BrowseCache, KeepsABoundedNumberOfRecordsPerWindow) {
  BrowseCache cache;
  std::vector<dns::Record> flood;
  for (int i = 0; i < 300; ++i) {
    const std::string instance = "h" + std::to_string(i) + "._kelpo._tcp.local";
    flood.push_back(record("_kelpo._tcp.local", dns::PtrRecord{*dns::Name::parse(instance)}));
  }
  std::vector<dns::Record> hosts;
  for (int i = 0; i < 300; ++i) {
    hosts.push_back(record(("pc" + std::to_string(i) + ".local").c_str(),
                           dns::ARecord{{10, 0, static_cast<std::uint8_t>(i / 256),
                                         static_cast<std::uint8_t>(i % 256)}}));
  }
  cache.add(response(flood));
  cache.add(response(hosts));
  EXPECT_EQ(cache.instance_count(), 64u);
  EXPECT_EQ(cache.host_count(), 64u);
}

}  // namespace
}  // namespace kelpo::client::discover
