#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#include "app/hub_controller.hpp"
#include "app/link/hub_address.hpp"
#include "app/link/hub_link.hpp"
#include "client/test_hub.hpp"
#include "hub/api/token.hpp"
#include "hub/hub.hpp"
#include "hub/pairing/pairing_slot.hpp"
#include "store/store.hpp"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;
using client::link::LinkError;
using client::testing::answer;
using client::testing::TestHub;
using client::testing::TestIdentity;

fs::path temp_root(const char* what) {
  return fs::temp_directory_path() /
         (std::string("kelpo-") + what + "-" + std::to_string(std::random_device{}()));
}

// A hub started for the test with its own database and TLS identity, its network listener on a
// free loopback port. One staff member exists so a pairing code can be shown in their name.
class RealHub {
 public:
  RealHub() : dir_(temp_root("hub")) {
    fs::create_directories(dir_);
    const auto database = dir_ / "kelpo.db";
    {
      auto store = store::Store::open(database);
      EXPECT_TRUE(store.has_value());
      auto tx = store->begin();
      EXPECT_TRUE(tx.has_value());
      EXPECT_TRUE(tx->query("INSERT INTO staff (id, name, pin_hash, role, created_at, updated_at) "
                            "VALUES ('staff-1', 'Ana', 'x', 'owner', 0, 0)")
                      .execute()
                      .has_value());
      EXPECT_TRUE(tx->commit().has_value());
    }
    hub::HubConfig config;
    config.local_token = hub::new_token();
    config.database_path = database;
    config.store = std::make_unique<store::Store>(std::move(*store::Store::open(database)));
    config.data_dir = dir_;
    config.lan_host = "127.0.0.1";
    config.lan_port = 0;
    config.announce = false;
    auto started = hub::start(std::move(config));
    EXPECT_TRUE(started.has_value()) << started.error();
    handle_ = std::move(*started);
    const auto& address = handle_->network_address();
    EXPECT_TRUE(address.has_value());
    port_ = static_cast<std::uint16_t>(std::stoul(address->substr(address->rfind(':') + 1)));
  }
  ~RealHub() {
    handle_->shutdown();
    handle_.reset();
    fs::remove_all(dir_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string show_code() {
    return handle_->state()->pairing->issue_drawn(20'261'218, "staff-1", now_ms()).code;
  }
  // The SHA-256 of the certificate file's DER bytes, read apart from the hub's own record.
  std::string certificate_fingerprint() const {
    FILE* file = std::fopen((dir_ / "hub-cert.pem").c_str(), "r");
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    X509_free(cert);
    return client::testing::sha256_of(bytes);
  }

 private:
  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  fs::path dir_;
  std::unique_ptr<hub::HubHandle> handle_;
  std::uint16_t port_ = 0;
};

TEST(ResolveAddress, TurnsTypedAddressesIntoSocketAddresses) {
  struct Case {
    const char* typed;
    const char* resolved;  // empty: refused
  };
  const Case cases[] = {
      {"192.168.1.20", "192.168.1.20:7420"},
      {"192.168.1.20:8000", "192.168.1.20:8000"},
      {" \t192.168.1.20\n ", "192.168.1.20:7420"},
      {"\u00a0192.168.1.20\u3000", "192.168.1.20:7420"},
      {"fe80::1", "[fe80::1]:7420"},
      {"[2001:db8::7]:7421", "[2001:db8::7]:7421"},
      {"[fe80::1%lo]:9000", "[fe80::1%lo]:9000"},
      {"10.0.0.5:99999", ""},
      {"no-such-host.invalid", ""},
      {"no-such-host.invalid:7421", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto resolved = link::resolve_address(c.typed);
    if (*c.resolved) {
      ASSERT_TRUE(resolved.has_value()) << c.typed << ": " << resolved.error().message;
      EXPECT_EQ(link::address_text(*resolved), c.resolved) << c.typed;
    } else {
      ASSERT_FALSE(resolved.has_value()) << c.typed;
      EXPECT_EQ(resolved.error().code, "invalid_address") << c.typed;
    }
  }
  // The message carries the text without its surrounding blanks.
  EXPECT_EQ(link::resolve_address("  no-such-host.invalid ").error().message,
            "Can't find no-such-host.invalid");
}

TEST(ResolveAddress, LooksUpHostNamesWithTheGivenOrDefaultPort) {
  auto plain = link::resolve_address("localhost");
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->address().is_loopback());
  EXPECT_EQ(plain->port(), 7420);
  auto with_port = link::resolve_address("localhost:7421");
  ASSERT_TRUE(with_port.has_value());
  EXPECT_EQ(with_port->port(), 7421);
  // A service name is no port.
  EXPECT_FALSE(link::resolve_address("localhost:http").has_value());
}

TEST(FromLinkError, KeepsTheHubsOwnRefusalAndNamesTheRest) {
  const auto at = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("10.0.0.5"), 7420);
  struct Case {
    LinkError error;
    CommandError expected;
  };
  const Case cases[] = {
      {LinkError::unreachable(at),
       {"hub_unreachable", "can't reach the main POS at 10.0.0.5:7420"}},
      {LinkError::certificate_changed(),
       {"hub_certificate_changed", "the main POS presented a different certificate"}},
      {LinkError::rejected("pairing_failed", "That code doesn't match the one on the main POS.",
                           403),
       {"pairing_failed", "That code doesn't match the one on the main POS."}},
      {LinkError::rejected("", "", 500), {"", ""}},
      {LinkError::protocol("api: missing"),
       {"hub_protocol", "unexpected answer from the main POS: api: missing"}},
  };
  for (const auto& c : cases) EXPECT_EQ(link::from_link_error(c.error), c.expected);
}

TEST(ProbeHub, ReadsARealHubAndChecksThePin) {
  RealHub hub;
  const std::string full = hub.certificate_fingerprint();

  auto unpinned = link::probe_hub(hub.address(), std::nullopt);
  ASSERT_TRUE(unpinned.has_value()) << unpinned.error().message;
  EXPECT_EQ(unpinned->fingerprint, full);
  EXPECT_TRUE(std::regex_match(unpinned->hub_id, std::regex("[0-9a-f-]{36}"))) << unpinned->hub_id;
  EXPECT_EQ(unpinned->api, 1u);
  EXPECT_EQ(link::to_json(*unpinned), R"({"hubId":")" + unpinned->hub_id +
                                          R"(","name":null,"fingerprint":")" + full +
                                          R"(","api":1})");

  std::string wrong = full.substr(0, 16);
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  struct Case {
    const char* what;
    std::string pin;
    std::string code;  // empty: accepted
  };
  const Case cases[] = {
      {"the whole fingerprint", full, ""},
      {"its first 16 characters", full.substr(0, 16), ""},
      {"another certificate's", wrong, "hub_certificate_changed"},
      {"15 characters", full.substr(0, 15), "invalid_fingerprint"},
  };
  for (const auto& c : cases) {
    auto probed = link::probe_hub(hub.address(), c.pin);
    if (c.code.empty()) {
      ASSERT_TRUE(probed.has_value()) << c.what << ": " << probed.error().message;
      EXPECT_EQ(probed->fingerprint, full) << c.what;
    } else {
      ASSERT_FALSE(probed.has_value()) << c.what;
      EXPECT_EQ(probed.error().code, c.code) << c.what;
    }
  }
}

TEST(ProbeHub, ANoListenerIsUnreachable) {
  // Bound and closed again: nothing listens there.
  std::uint16_t port = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = acceptor.local_endpoint().port();
  }
  auto probed = link::probe_hub("127.0.0.1:" + std::to_string(port), std::nullopt);
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error(),
            CommandError::make("hub_unreachable",
                               "can't reach the main POS at 127.0.0.1:" + std::to_string(port)));
}

TEST(ProbeHub, AHubThatNeverAnswersIsUnreachableOnceTheWholeDeadlinePasses) {
  const auto identity = TestIdentity::make();
  const std::string full = client::testing::sha256_of(identity.cert_der);
  // Each takes the request over TLS, then keeps the answer back past the deadline. (Where a
  // loaded machine is slower still, the deadline passes in the handshake: the same answer.)
  const TestHub::Options slow{.respond = [](const auto&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return answer(500, "{}");
  }};
  TestHub probed(identity, slow);
  TestHub paired(identity, slow);
  const auto late = [](const TestHub& hub) {
    return CommandError::make(
        "hub_unreachable", "can't reach the main POS at 127.0.0.1:" + std::to_string(hub.port()));
  };
  const auto whole = std::chrono::milliseconds(300);
  EXPECT_EQ(link::probe_hub("127.0.0.1:" + std::to_string(probed.port()), std::nullopt, {}, whole)
                .error(),
            late(probed));
  EXPECT_EQ(
      link::pair_with_hub(paired.endpoint(), full, "123456", "n", "register", {}, whole).error(),
      late(paired));
}

// The PC that joins: a controller in a data folder of its own.
class Joining : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_root("join");
    controller_ = std::make_unique<HubController>(
        ControllerSettings{root_ / "data", root_ / "key", 0, false, {}});
  }
  void TearDown() override {
    controller_.reset();
    fs::remove_all(root_);
  }
  std::optional<role::TerminalRole> saved() {
    auto loaded = role::load(root_ / "data", role::TokenSeal(root_ / "key"));
    if (!loaded || !loaded->has_value()) return std::nullopt;
    return std::get<role::TerminalRole>(**loaded);
  }

  fs::path root_;
  std::unique_ptr<HubController> controller_;
};

TEST_F(Joining, PairsWithARealHubAndPinsItsWholeFingerprint) {
  RealHub hub;
  const std::string full = hub.certificate_fingerprint();
  const std::string code = hub.show_code();
  std::string wrong_code = code;
  wrong_code[0] = wrong_code[0] == '1' ? '2' : '1';

  auto refused =
      controller_->join_hub({hub.address(), full.substr(0, 16), wrong_code, "Caja 2", "register"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      CommandError::make("pairing_failed", "That code doesn't match the one on the main POS."));
  EXPECT_FALSE(fs::exists(root_ / "data" / "device.json"));
  EXPECT_FALSE(controller_->role().has_value());

  auto joined = controller_->join_hub(
      {" " + hub.address() + " ", full.substr(0, 16), code, "Caja 2", "register"});
  ASSERT_TRUE(joined.has_value()) << joined.error().code << ": " << joined.error().message;
  const auto terminal = saved();
  ASSERT_TRUE(terminal.has_value());
  EXPECT_EQ(terminal->address, hub.address());
  EXPECT_EQ(terminal->fingerprint, full);
  EXPECT_EQ(terminal->device_name, "Caja 2");
  EXPECT_TRUE(std::regex_match(terminal->device_token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(fs::status(root_ / "data" / "device.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The token is sealed on disk, never written in the plain.
  std::ifstream file(root_ / "data" / "device.json");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(terminal->device_token), std::string::npos);

  ASSERT_TRUE(controller_->role().has_value());
  EXPECT_EQ(std::get<role::TerminalRole>(*controller_->role()), *terminal);
  auto endpoint = controller_->hub_endpoint();
  ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
  EXPECT_EQ(controller_->current_hub_address(), hub.address());

  auto again = controller_->join_hub({hub.address(), full, code, "Caja 2", "register"});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, "role_already_set");
}

TEST_F(Joining, RefusalsBeforeTheHubIsContacted) {
  TestHub hub(TestIdentity::make(), {.respond = [](const auto&) { return answer(500, "{}"); }});
  struct Case {
    const char* what;
    JoinRequest request;
    const char* code;
  };
  const Case cases[] = {
      {"a short pin",
       {"127.0.0.1:" + std::to_string(hub.port()), "0123456789abcde", "123456", "n", "register"},
       "invalid_fingerprint"},
      {"an unknown name",
       {"no-such-host.invalid", "0123456789abcdef", "123456", "n", "register"},
       "invalid_address"},
  };
  for (const auto& c : cases) {
    auto joined = controller_->join_hub(c.request);
    ASSERT_FALSE(joined.has_value()) << c.what;
    EXPECT_EQ(joined.error().code, c.code) << c.what;
  }
  EXPECT_EQ(hub.connections(), 0);
  EXPECT_FALSE(fs::exists(root_ / "data" / "device.json"));
}

TEST_F(Joining, KeepsThePinGivenWhenTheAnswerNamesNoFingerprint) {
  const auto identity = TestIdentity::make();
  const std::string full = client::testing::sha256_of(identity.cert_der);
  TestHub hub(identity, {.respond = [](const auto&) {
                return answer(201, R"({"deviceId":"dev-9","token":")" + std::string(64, 'c') +
                                       R"(","hubId":"hub-1","hubName":null})");
              }});
  auto joined = controller_->join_hub(
      {"127.0.0.1:" + std::to_string(hub.port()), full.substr(0, 20), "654321", "Barra", "kds"});
  ASSERT_TRUE(joined.has_value()) << joined.error().message;
  const auto terminal = saved();
  ASSERT_TRUE(terminal.has_value());
  EXPECT_EQ(terminal->fingerprint, full.substr(0, 20));
  EXPECT_EQ(terminal->hub_id, "hub-1");
  EXPECT_EQ(terminal->hub_name, std::nullopt);
  EXPECT_EQ(terminal->device_id, "dev-9");
  // The pairing body: exactly code, kind and name.
  const auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target(), "/api/v1/pair");
  EXPECT_EQ(requests[0].body(), R"({"code":"654321","kind":"kds","name":"Barra"})");
}

}  // namespace
}  // namespace kelpo::app
