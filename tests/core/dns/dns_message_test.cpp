#include <gtest/gtest.h>

#include "core/dns/message.hpp"
#include "core/dns/txt.hpp"

namespace kelpo::core::dns {
namespace {

Name name(std::string_view text) { return *Name::parse(text); }

Message sample_response() {
  const Name service = name("_kelpo._tcp.local");
  const Name instance = service.child("Casa Luna (0c2f9e41)");
  const Name host = name("kelpo-0c2f9e41.local");
  Message m;
  m.id = 0;
  m.flags = kFlagResponse | kFlagAuthoritative;
  m.answers.push_back({service, kClassIn, false, 4500, PtrRecord{instance}});
  m.additionals.push_back({instance, kClassIn, true, 120, SrvRecord{0, 0, 7420, host}});
  m.additionals.push_back({instance, kClassIn, true, 4500, TxtRecord{{"v=1", "name=Caf\xC3\xA9"}}});
  m.additionals.push_back({host, kClassIn, true, 120, ARecord{{10, 0, 0, 7}}});
  m.additionals.push_back(
      {host, kClassIn, true, 120,
       AaaaRecord{{0xfe, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}});
  m.additionals.push_back(
      {host, kClassIn, false, 120, OtherRecord{99, std::string("\x01\x02", 2)}});
  return m;
}

TEST(DnsMessage, RoundTripsEveryRecordKind) {
  const Message m = sample_response();
  auto wire = encode(m);
  ASSERT_TRUE(wire) << wire.error();
  auto back = decode(*wire);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);
  EXPECT_TRUE(back->is_response());
}

TEST(DnsMessage, CompressesRepeatedSuffixes) {
  auto wire = encode(sample_response());
  ASSERT_TRUE(wire);
  // Each label sequence is written once; every later use of it is a pointer.
  for (std::string_view label : {"_kelpo", "local", "Casa Luna (0c2f9e41)", "kelpo-0c2f9e41"}) {
    const auto first = wire->find(label);
    ASSERT_NE(first, std::string::npos) << label;
    EXPECT_EQ(first, wire->rfind(label)) << label;
  }
}

TEST(DnsMessage, CompressionMatchesIgnoringCase) {
  Message m;
  m.questions.push_back({name("Kelpo.LOCAL"), 1});
  m.questions.push_back({name("x.kelpo.local"), 1});
  auto wire = encode(m);
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->find("kelpo"), std::string::npos);  // written once, as "Kelpo"
  auto back = decode(*wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->questions[1].name.labels[1], "Kelpo");
}

TEST(DnsMessage, QuestionAndClassTopBits) {
  Message q;
  q.id = 0x1234;
  q.questions.push_back(
      {name("_kelpo._tcp.local"), static_cast<std::uint16_t>(Type::ptr), kClassIn, true});
  auto wire = encode(q);
  ASSERT_TRUE(wire);
  // 12-byte header, the name (19 bytes), type 12 and class 0x8001.
  EXPECT_EQ(wire->substr(wire->size() - 4), std::string("\x00\x0c\x80\x01", 4));
  auto back = decode(*wire);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->questions[0].unicast_response);
  EXPECT_EQ(back->questions[0].klass, kClassIn);
  EXPECT_EQ(back->id, 0x1234);
  EXPECT_FALSE(back->is_response());
}

TEST(DnsMessage, EmptyTxtIsOneEmptyString) {
  Message m;
  m.flags = kFlagResponse;
  m.answers.push_back({name("a.local"), kClassIn, false, 10, TxtRecord{}});
  auto wire = encode(m);
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->substr(wire->size() - 3), std::string("\x00\x01\x00", 3));  // rdlength 1, 0
  EXPECT_EQ(*decode(*wire), m);
}

TEST(DnsMessage, EncodeRefusesWhatCannotGoOnTheWire) {
  Message m;
  m.answers.push_back({name("a.local"), kClassIn, false, 10, TxtRecord{{std::string(256, 'x')}}});
  EXPECT_FALSE(encode(m));
  Message bad_label;
  bad_label.questions.push_back({Name{{std::string(64, 'x')}}, 1});
  EXPECT_FALSE(encode(bad_label));
}

TEST(DnsMessage, DecodeRefusesMalformedInput) {
  auto wire = *encode(sample_response());
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Header with one question whose name is a pointer to itself (offset 12).
  const std::string self_pointer =
      std::string("\0\0\0\0\0\1\0\0\0\0\0\0", 12) + "\xC0\x0C" + std::string("\0\1\0\1", 4);
  // Pointer forward, to offset 20, past the label that holds it.
  const std::string forward_pointer = std::string("\0\0\0\0\0\1\0\0\0\0\0\0", 12) + "\xC0\x14" +
                                      std::string("\0\1\0\1", 4) + std::string("\1a\0", 3);
  const Case cases[] = {
      {"short header", wire.substr(0, 11)},
      {"cut in a record", wire.substr(0, wire.size() - 5)},
      {"pointer loop", self_pointer},
      {"forward pointer", forward_pointer},
      {"extended label type",
       std::string("\0\0\0\0\0\1\0\0\0\0\0\0", 12) + "\x41x" + std::string("\0\0\1\0\1", 5)},
      {"A record of 3 bytes", std::string("\0\0\x84\0\0\0\0\1\0\0\0\0", 12) +
                                  std::string("\0\0\1\0\1\0\0\0\x0a\0\3\1\2\3", 14)},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode(c.bytes)) << c.what;
}

// Datagrams come from anyone on the network: every cut and every single-byte change of a valid
// message must decode or fail cleanly (the sanitizers catch any read out of bounds).
TEST(DnsMessage, DecodeSurvivesEveryTruncationAndByteChange) {
  const std::string wire = *encode(sample_response());
  for (std::size_t cut = 0; cut < wire.size(); ++cut) {
    EXPECT_FALSE(decode(wire.substr(0, cut))) << cut;
  }
  std::size_t decoded = 0;
  for (std::size_t at = 0; at < wire.size(); ++at) {
    for (unsigned char value : {0x00, 0x3F, 0x40, 0xC0, 0xFF}) {
      std::string changed = wire;
      changed[at] = static_cast<char>(value);
      if (auto message = decode(changed)) {
        ++decoded;
        (void)encode(*message);  // whatever decoded can be handed to the writer
      }
    }
  }
  EXPECT_GT(decoded, 0u);
}

TEST(DnsTxt, BuildsKeyValueStringsAndCutsLongValuesOnACharacterBoundary) {
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "\xC3\xA9";  // 200 bytes of é
  long_name +=
      "\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE"
      "\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE"
      "\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE"
      "\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE\xF0\x9F\x8C\xAE";  // 60 more bytes
  auto txt = make_txt({{"v", "1"}, {"name", long_name}});
  ASSERT_TRUE(txt) << txt.error();
  ASSERT_EQ(txt->strings.size(), 2u);
  EXPECT_EQ(txt->strings[0], "v=1");
  // "name=" leaves 250 bytes: 200 bytes of é and 12 whole tacos (48 bytes), not a broken 13th.
  EXPECT_EQ(txt->strings[1].size(), 5u + 248u);
  EXPECT_EQ(txt->strings[1].substr(0, 5), "name=");
  EXPECT_TRUE(txt->strings[1].ends_with("\xF0\x9F\x8C\xAE"));
}

TEST(DnsTxt, RefusesBadKeys) {
  for (std::string key : {std::string(), std::string("a=b"), std::string("\x01"),
                          std::string("\xC3\xA9"), std::string(255, 'k')}) {
    EXPECT_FALSE(make_txt({{key, "x"}})) << key;
  }
}

TEST(DnsTxt, ReadsValuesByKeyIgnoringCaseFirstOneWins) {
  const TxtRecord txt{{"ID=first", "id=second", "flag", "empty=", "fp=abc=def"}};
  EXPECT_EQ(txt_value(txt, "id"), "first");
  EXPECT_EQ(txt_value(txt, "flag"), "");
  EXPECT_EQ(txt_value(txt, "empty"), "");
  EXPECT_EQ(txt_value(txt, "fp"), "abc=def");
  EXPECT_EQ(txt_value(txt, "name"), std::nullopt);
}

}  // namespace
}  // namespace kelpo::core::dns
