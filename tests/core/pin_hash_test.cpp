#include <argon2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/staff/phc_string.hpp"
#include "core/staff/pin.hpp"
#include "core/staff/pin_hasher.hpp"
#include "held_pool.hpp"

namespace pin = kelpo::core::pin;
namespace phc = kelpo::core::phc;

namespace {

// A PHC string written by libargon2's own encoder, so our reader is checked against another
// writer. Costs are chosen per test; most use tiny ones because the hashing is slow under ASan.
std::string library_hash(const std::string& pin, argon2_type type, std::uint32_t version,
                         std::uint32_t t, std::uint32_t m, std::uint32_t p) {
  const std::vector<std::uint8_t> salt(16, 0x5a);
  std::string encoded(argon2_encodedlen(t, m, p, salt.size(), 32, type), '\0');
  const int rc = argon2_hash(t, m, p, pin.data(), pin.size(), salt.data(), salt.size(), nullptr, 32,
                             encoded.data(), encoded.size(), type, version);
  EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
  encoded.resize(encoded.find('\0'));
  return encoded;
}

// libargon2's encoded hash with a chosen salt, computed with the library's own memory handling.
std::string library_hash_with_salt(const std::string& pin, const std::vector<std::uint8_t>& salt,
                                   std::uint32_t t, std::uint32_t m, std::uint32_t p) {
  std::string encoded(argon2_encodedlen(t, m, p, salt.size(), 32, Argon2_id), '\0');
  const int rc = argon2_hash(t, m, p, pin.data(), pin.size(), salt.data(), salt.size(), nullptr, 32,
                             encoded.data(), encoded.size(), Argon2_id, ARGON2_VERSION_13);
  EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
  encoded.resize(encoded.find('\0'));
  return encoded;
}

std::string with_memory(const std::string& text, std::uint32_t memory_kib) {
  auto hash = phc::parse(text).value();
  hash.memory_kib = memory_kib;
  return phc::format(hash);
}

std::string without_version(std::string text) {
  const auto at = text.find("$v=");
  return text.erase(at, text.find('$', at + 1) - at);
}

}  // namespace

TEST(PinHash, RoundTripWithFreshSalts) {
  const std::string first = pin::hash_pin("0420");
  const std::string second = pin::hash_pin("0420");
  EXPECT_NE(first, second);
  for (const std::string& h : {first, second}) {
    EXPECT_EQ(h.size(), 97u);
    EXPECT_TRUE(h.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << h;
  }
  EXPECT_TRUE(pin::verify_pin("0420", first));
  EXPECT_TRUE(pin::verify_pin("0420", second));
  EXPECT_FALSE(pin::verify_pin("420", first));
  // The library's own verifier agrees with what we wrote.
  EXPECT_EQ(argon2id_verify(first.c_str(), "0420", 4), ARGON2_OK);
}

TEST(PinHash, VerifiesWithTheStoredSettings) {
  struct Case {
    const char* name;
    std::string stored;
    bool want;
  };
  const std::string v19 = library_hash("1234", Argon2_id, ARGON2_VERSION_13, 1, 64, 1);
  const std::string v16 = library_hash("1234", Argon2_id, ARGON2_VERSION_10, 1, 64, 1);
  const Case cases[] = {
      {"argon2id v19", v19, true},
      {"missing v= means 19", without_version(v19), true},
      {"v16 as written", v16, true},
      {"v16 without v= is read as 19", without_version(v16), false},
      {"argon2i", library_hash("1234", Argon2_i, ARGON2_VERSION_13, 2, 32, 1), true},
      {"argon2d, two lanes", library_hash("1234", Argon2_d, ARGON2_VERSION_13, 1, 64, 2), true},
      {"other pin", library_hash("4321", Argon2_id, ARGON2_VERSION_13, 1, 64, 1), false},
      {"higher costs", library_hash("1234", Argon2_id, ARGON2_VERSION_13, 3, 65536, 1), true},
      {"empty", "", false},
      {"truncated", v19.substr(0, v19.size() - 10), false},
      {"not phc", "1234", false},
      {"below library minimum", with_memory(v19, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pin::verify_pin("1234", c.stored), c.want) << c.name << ": " << c.stored;
  }
}

TEST(PinHash, RefusesStoredCostsAboveTheCaps) {
  // Genuine hashes of the right PIN, each just over one cap: refused without computing.
  EXPECT_TRUE(
      pin::verify_pin("1234", library_hash("1234", Argon2_id, ARGON2_VERSION_13, 10, 64, 8)));
  EXPECT_FALSE(
      pin::verify_pin("1234", library_hash("1234", Argon2_id, ARGON2_VERSION_13, 11, 64, 1)));
  EXPECT_FALSE(
      pin::verify_pin("1234", library_hash("1234", Argon2_id, ARGON2_VERSION_13, 1, 72, 9)));
  EXPECT_FALSE(
      pin::verify_pin("1234", library_hash("1234", Argon2_id, ARGON2_VERSION_13, 1, 65537, 1)));
  const std::string salt = phc::base64_encode(std::vector<std::uint8_t>(16, 1));
  const std::string out = phc::base64_encode(std::vector<std::uint8_t>(32, 2));
  for (const std::string params :
       {"m=4194304,t=2,p=1", "m=19456,t=4000000000,p=1", "m=19456,t=2,p=255"}) {
    // Each would cost gigabytes or minutes if computed; the answer must come back at once.
    EXPECT_FALSE(pin::verify_pin("1234", "$argon2id$v=19$" + params + "$" + salt + "$" + out));
  }
  const std::string huge_out = phc::base64_encode(std::vector<std::uint8_t>(4096, 2));
  EXPECT_FALSE(pin::verify_pin("1234", "$argon2id$v=19$m=64,t=1,p=1$" + salt + "$" + huge_out));
}

// Our hashing keeps its Argon2 block between calls; the bytes must stay those of the library
// allocating afresh, whatever ran in the block before (a larger hash, a smaller one, a release).
TEST(PinHash, ReusedMemoryGivesTheLibrarysBytes) {
  struct Case {
    std::string pin;
    std::vector<std::uint8_t> salt;
    std::uint32_t t, m, p;
  };
  const std::vector<Case> cases = {
      {"0420", std::vector<std::uint8_t>(16, 0x01), 2, 19456, 1},
      {"13579", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 2, 64, 1},
      {"999999", std::vector<std::uint8_t>(16, 0xff), 3, 100, 1},
      {"2468", std::vector<std::uint8_t>(8, 0x42), 1, 256, 1},     // 8-byte salt
      {"0000", std::vector<std::uint8_t>(32, 0x07), 2, 128, 1},    // 32-byte salt
      {"1234", std::vector<std::uint8_t>(16, 0x33), 2, 512, 4},    // four lanes
      {"4321", std::vector<std::uint8_t>(16, 0x33), 1, 19456, 2},  // as large, two lanes
  };
  std::vector<std::string> stored;
  for (const Case& c : cases)
    stored.push_back(library_hash_with_salt(c.pin, c.salt, c.t, c.m, c.p));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(pin::verify_pin(cases[i].pin + "1", stored[i])) << stored[i];
  }
  auto check_all = [&](const char* round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_TRUE(pin::verify_pin(cases[i].pin, stored[i])) << round << ": " << stored[i];
    }
  };
  check_all("first");
  check_all("block reused");
  pin::release_hash_memory();
  check_all("after a release");
  std::thread other([&] { check_all("another thread"); });
  other.join();
}

TEST(PinHasher, HashesAndVerifiesOnItsPool) {
  pin::Hasher::Options options;
  options.queue = 2;
  pin::Hasher hasher(options);
  auto hashed = hasher.hash("0420");
  ASSERT_TRUE(hashed);
  EXPECT_TRUE(hashed->starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << *hashed;
  EXPECT_EQ(argon2id_verify(hashed->c_str(), "0420", 4), ARGON2_OK);
  EXPECT_EQ(hasher.verify("0420", *hashed), true);
  EXPECT_EQ(hasher.verify("0421", *hashed), false);

  const std::string a = library_hash("1111", Argon2_id, ARGON2_VERSION_13, 1, 64, 1);
  const std::string b = library_hash("2222", Argon2_id, ARGON2_VERSION_13, 1, 64, 1);
  using Match = std::optional<std::size_t>;
  EXPECT_EQ(hasher.first_match("2222", {a, b, b}).value(), Match(1));
  EXPECT_EQ(hasher.first_match("1111", {"not phc", a}).value(), Match(1));
  EXPECT_EQ(hasher.first_match("3333", {a, b}).value(), Match());
  EXPECT_EQ(hasher.first_match("3333", {}).value(), Match());
}

TEST(PinHasher, RefusesWhileItsPoolIsFull) {
  kelpo::core::testing::HeldPool held;
  ASSERT_TRUE(held.holding());
  pin::Hasher hasher(held.pool, std::chrono::seconds(5));
  const std::string a = library_hash("1111", Argon2_id, ARGON2_VERSION_13, 1, 64, 1);
  EXPECT_EQ(hasher.hash("0420").error(), pin::Hasher::Refusal::busy);
  EXPECT_EQ(hasher.verify("1111", a).error(), pin::Hasher::Refusal::busy);
  EXPECT_EQ(hasher.first_match("1111", {a}).error(), pin::Hasher::Refusal::busy);
}
