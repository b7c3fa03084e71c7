#include "client/link.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "client/pin.hpp"
#include "client/test_hub.hpp"
#include "core/text.hpp"

namespace kelpo::client {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using link::LinkError;
using testing::answer;
using testing::run;
using testing::TestHub;
using testing::TestIdentity;
using Kind = LinkError::Kind;

constexpr const char* kHealth =
    R"({"status":"ok","version":"0.1.4","api":1,"seq":0,"hubId":"hub-1","name":"Bar"})";

TestHub::Options answering(std::string body, unsigned status = 200) {
  TestHub::Options options;
  options.respond = [body, status](const auto&) { return answer(status, body); };
  return options;
}

// Connects and reads the health answer through the link; the error kind, or nothing.
std::optional<LinkError> health_through(const TestHub& hub, pin::SharedConfig config,
                                        link::Deadlines deadlines = {}) {
  auto result = run([&]() -> asio::awaitable<std::optional<LinkError>> {
    auto health = link::request("GET", "/health");
    auto sent = co_await link::send(hub.endpoint(), config, health, deadlines);
    if (!sent) co_return sent.error();
    co_return std::nullopt;
  }());
  return result;
}

TEST(Fingerprint, IsTheSha256OfTheBytesInLowercaseHex) {
  // FIPS 180-2's example: SHA-256("abc").
  EXPECT_EQ(pin::fingerprint("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Pinning, AcceptsTheCertificateWhoseFingerprintBeginsWithThePin) {
  const auto identity = TestIdentity::make();
  const std::string full = testing::sha256_of(identity.cert_der);
  TestHub hub(identity, answering(kHealth));
  std::string wrong_last = full.substr(0, 16);
  wrong_last.back() = wrong_last.back() == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string pin;
    bool accepted;
  };
  const Case cases[] = {
      {"the whole fingerprint", full, true},
      {"its first 16 characters", full.substr(0, 16), true},
      {"its first 16 characters in capitals", core::text::ascii_upper(full.substr(0, 16)), true},
      {"the whole fingerprint in capitals", core::text::ascii_upper(full), true},
      {"16 characters, the last one different", wrong_last, false},
      {"65 characters beginning with the fingerprint", full + "0", false},
  };
  for (const auto& c : cases) {
    auto config = pin::pinned_client_config(c.pin);
    ASSERT_TRUE(config) << c.what;
    const auto error = health_through(hub, *config);
    if (c.accepted) {
      EXPECT_FALSE(error) << c.what << ": " << error->text();
    } else {
      ASSERT_TRUE(error) << c.what;
      EXPECT_EQ(error->kind, Kind::certificate_changed) << c.what;
      EXPECT_EQ(error->text(), "the main POS presented a different certificate") << c.what;
    }
  }
}

TEST(Pinning, OnlyTheFingerprintCountsNotTheNameOrPeriodOfValidity) {
  struct Case {
    const char* what;
    TestIdentity identity;
  };
  const Case cases[] = {
      {"a certificate that expired yesterday", TestIdentity::make("kelpo-hub", true)},
      {"a certificate for another name", TestIdentity::make("some-other-host")},
  };
  for (const auto& c : cases) {
    TestHub hub(c.identity, answering(kHealth));
    const std::string pin = testing::sha256_of(c.identity.cert_der).substr(0, 16);
    const auto error = health_through(hub, *pin::pinned_client_config(pin));
    EXPECT_FALSE(error) << c.what << ": " << error->text();
  }
}

TEST(Pinning, APinShorterThan16CharactersBuildsNothing) {
  EXPECT_FALSE(pin::pinned_client_config("0123456789abcde"));
  EXPECT_TRUE(pin::pinned_client_config("0123456789abcdef"));
}

TEST(Pinning, TheRefusalNamesTheFirst16CharactersSeenAndTheSlotKeepsThem) {
  const auto identity = TestIdentity::make();
  const std::string full = testing::sha256_of(identity.cert_der);
  auto seen = std::make_shared<pin::SeenSlot>();
  pin::Pinned check{std::string(64, 'f'), seen};
  const auto refused = check.check_certificate(identity.cert_der);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "the main POS presented an unexpected certificate (" + full.substr(0, 16) + ")");
  EXPECT_EQ(seen->get(), full);

  // Through a real handshake too: the refused handshake leaves what it saw in the slot.
  TestHub hub(identity, answering(kHealth));
  auto slot = std::make_shared<pin::SeenSlot>();
  const auto error = health_through(hub, pin::client_config(std::string(16, '0'), slot));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, Kind::certificate_changed);
  EXPECT_EQ(slot->get(), full);
}

TEST(Pinning, TheRecordingConfigurationAcceptsAnyCertificateAndRecordsIt) {
  const auto identity = TestIdentity::make();
  TestHub hub(identity, answering(kHealth));
  auto recording = pin::recording_client_config();
  EXPECT_FALSE(recording.seen->get());
  EXPECT_FALSE(health_through(hub, recording.config));
  EXPECT_EQ(recording.seen->get(), testing::sha256_of(identity.cert_der));
}

TEST(Pinning, OffersOnlyHttp11AndTakesTls12AsWellAs13) {
  const auto identity = TestIdentity::make();
  const auto pin = testing::sha256_of(identity.cert_der);
  for (const bool tls12_only : {false, true}) {
    auto options = answering(kHealth);
    options.tls12_only = tls12_only;
    TestHub hub(identity, options);
    EXPECT_FALSE(health_through(hub, *pin::pinned_client_config(pin))) << tls12_only;
    EXPECT_EQ(hub.alpn_offers(), std::vector<std::string>{"http/1.1"}) << tls12_only;
  }
}

TEST(Link, DeadlinesAreFourSecondsEach) {
  const link::Deadlines deadlines;
  EXPECT_EQ(deadlines.connect, 4s);
  EXPECT_EQ(deadlines.handshake, 4s);
}

TEST(Link, NothingListeningIsUnreachableNamingTheAddress) {
  // A port that was just free: bind, read it, close.
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const auto port = probe.local_endpoint().port();
  probe.close();
  const tcp::endpoint nowhere(asio::ip::make_address_v4("127.0.0.1"), port);
  auto error = run([&]() -> asio::awaitable<std::optional<LinkError>> {
    auto c = co_await link::connect(nowhere, pin::recording_client_config().config);
    if (!c) co_return c.error();
    co_return std::nullopt;
  }());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, Kind::unreachable);
  EXPECT_EQ(error->text(), "can't reach the main POS at 127.0.0.1:" + std::to_string(port));
}

TEST(Link, AServerThatNeverAnswersTheHelloIsUnreachableAfterTheHandshakeDeadline) {
  TestHub::Options options;
  options.silent = true;
  TestHub hub(TestIdentity::make(), options);
  // A short deadline keeps the test quick; the outcome, not the time taken, is checked.
  const auto error = health_through(hub, pin::recording_client_config().config, {4s, 200ms});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, Kind::unreachable);
}

TEST(Link, ErrorTextsForEachKind) {
  const tcp::endpoint v6(asio::ip::make_address_v6("fe80::1"), 7420);
  struct Case {
    LinkError error;
    std::string text;
  };
  const Case cases[] = {
      {LinkError::unreachable(v6), "can't reach the main POS at [fe80::1]:7420"},
      {LinkError::certificate_changed(), "the main POS presented a different certificate"},
      {LinkError::rejected("pairing_failed", "That code doesn't match.", 403),
       "the main POS answered 403: That code doesn't match."},
      {LinkError::protocol("end of stream"), "unexpected answer from the main POS: end of stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(Link, AnswersAreDecodedOrRejected) {
  struct Case {
    const char* what;
    unsigned status;
    std::string body;
    std::optional<Kind> failure;
    std::string text;  // of the failure
  };
  const Case cases[] = {
      {"2xx record with trailing white space", 200, std::string(kHealth) + " \n", std::nullopt, ""},
      {"2xx record with a trailing character", 200, std::string(kHealth) + "x", Kind::protocol, ""},
      {"2xx without a required member", 200, R"({"api":1})", Kind::protocol, ""},
      {"403 error body", 403,
       R"({"error":{"code":"pairing_failed","message":"The code expired."}})", Kind::rejected,
       "the main POS answered 403: The code expired."},
      {"500 empty body", 500, "", Kind::rejected, "the main POS answered 500: "},
      {"500 not JSON", 500, "<html>", Kind::rejected, "the main POS answered 500: "},
      {"301 is not followed", 301, "{}", Kind::rejected, "the main POS answered 301: "},
  };
  for (const auto& c : cases) {
    auto decoded = link::decode_answer<Health>(c.status, c.body);
    if (!c.failure) {
      ASSERT_TRUE(decoded) << c.what << ": " << decoded.error().text();
      EXPECT_EQ(decoded->hub_id, "hub-1") << c.what;
      continue;
    }
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().kind, *c.failure) << c.what;
    if (!c.text.empty()) EXPECT_EQ(decoded.error().text(), c.text) << c.what;
  }
  const auto rejected = link::decode_answer<Health>(
      403, R"({"error":{"code":"pairing_failed","message":"m","details":{"a":1}}})");
  EXPECT_EQ(rejected.error().code, "pairing_failed");
  EXPECT_EQ(rejected.error().status, 403);
}

TEST(Link, RequestsCarryTheHostAndJsonOnlyWithABody) {
  const auto bare = link::request("GET", "/health");
  EXPECT_EQ(bare.target(), "/api/v1/health");
  EXPECT_EQ(bare[http::field::host], "kelpo-hub");
  EXPECT_EQ(bare.count(http::field::content_type), 0u);
  EXPECT_TRUE(bare.body().empty());

  auto body = core::json::Json::object();
  body["name"] = "Till 2";
  body["code"] = "123456";
  const auto with_body = link::request("POST", "/pair", body);
  EXPECT_EQ(with_body.target(), "/api/v1/pair");
  EXPECT_EQ(with_body[http::field::content_type], "application/json");
  EXPECT_EQ(with_body.body(), R"({"code":"123456","name":"Till 2"})");
  EXPECT_EQ(with_body[http::field::content_length], "33");
}

TEST(Probe, ReportsTheFingerprintSeenInTheHandshake) {
  const auto identity = TestIdentity::make();
  const auto full = testing::sha256_of(identity.cert_der);
  struct Case {
    const char* what;
    std::string health;  // the answer's fingerprint member, or none
    std::optional<std::string> pin;
    std::optional<Kind> failure;
  };
  const std::string claims_other =
      R"({"hubId":"hub-1","api":1,"fingerprint":")" + std::string(64, 'a') + R"("})";
  const std::string claims_own = R"({"hubId":"hub-1","api":1,"fingerprint":")" + full + R"("})";
  const std::string claims_none = R"({"hubId":"hub-1","api":1})";
  const Case cases[] = {
      {"no pin, no fingerprint in the answer", claims_none, std::nullopt, std::nullopt},
      {"no pin, the answer's own fingerprint", claims_own, std::nullopt, std::nullopt},
      {"no pin, the answer claims another", claims_other, std::nullopt, Kind::protocol},
      {"pin in capitals", claims_own, core::text::ascii_upper(full.substr(0, 20)), std::nullopt},
      {"pin, no fingerprint in the answer", claims_none, full, std::nullopt},
      {"pin of another certificate", claims_own, std::string(16, '0'), Kind::certificate_changed},
  };
  for (const auto& c : cases) {
    TestHub hub(identity, answering(c.health));
    auto result = run(link::probe(hub.endpoint(), c.pin));
    if (c.failure) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().kind, *c.failure) << c.what;
      continue;
    }
    ASSERT_TRUE(result) << c.what << ": " << result.error().text();
    EXPECT_EQ(result->fingerprint, full) << c.what;
    EXPECT_EQ(result->hub_id, "hub-1") << c.what;
    EXPECT_EQ(result->api, 1u) << c.what;
  }
}

TEST(Probe, TheApiVersionMustBeAWholeNumberThatFits32Bits) {
  const auto identity = TestIdentity::make();
  struct Case {
    const char* api;  // as the health answer writes it
    std::optional<std::uint32_t> read;
  };
  const Case cases[] = {
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"-1", std::nullopt},
      {"4294967296", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"\"1\"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The hub's other members (status, version, seq) are ignored.
    TestHub hub(identity,
                answering(R"({"status":"ok","version":"0.1.4","seq":9,"hubId":"h","api":)" +
                          std::string(c.api) + "}"));
    auto result = run(link::probe(hub.endpoint(), std::nullopt));
    if (c.read) {
      ASSERT_TRUE(result) << c.api << ": " << result.error().text();
      EXPECT_EQ(result->api, *c.read) << c.api;
    } else {
      ASSERT_FALSE(result) << c.api;
      EXPECT_EQ(result.error().kind, Kind::protocol) << c.api;
    }
  }
}

TEST(Probe, AMismatchNamesBothFingerprints) {
  const auto identity = TestIdentity::make();
  const auto full = testing::sha256_of(identity.cert_der);
  TestHub hub(identity, answering(R"({"hubId":"h","api":1,"fingerprint":")" + std::string(64, 'a') +
                                  R"("})"));
  auto result = run(link::probe(hub.endpoint(), std::nullopt));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "unexpected answer from the main POS: the certificate seen in the handshake (" +
                full.substr(0, 16) + ") is not the one the main POS reports (aaaaaaaaaaaaaaaa)");
}

}  // namespace
}  // namespace kelpo::client
