#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>

#include "app/updater/minisign.hpp"
#include "app/updater/release.hpp"
#include "app/updater/updater.hpp"

namespace kelpo::app::updater {
namespace {

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A minisign key pair made for the test, and signature files written the way minisign writes
// them: "ED" signs the BLAKE2b-512 of the file, "Ed" the file itself; the global signature
// covers the signature and the trusted comment.
struct TestSigner {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string key_id;

  explicit TestSigner(std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08") : key_id(std::move(id)) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string public_key_file() const {
    return "untrusted comment: minisign public key 0807060504030201\n" +
           b64("Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
  }
  std::string sign(std::string_view data, std::string trusted = "timestamp:1766030000",
                   bool prehash = true) const {
    std::string message(data);
    if (prehash) {
      unsigned char hash[64];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      message.assign(reinterpret_cast<char*>(hash), sizeof hash);
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), sk);
    const std::string sig_text(reinterpret_cast<char*>(sig), sizeof sig);
    const std::string covered = sig_text + trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(covered.data()),
                         covered.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" +
           b64(std::string(prehash ? "ED" : "Ed") + key_id + sig_text) +
           "\ntrusted comment: " + trusted + "\n" +
           b64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
  }
};

const std::string kPackage("MZ\x90\x00 the installer of kelpo 0.1.5", 34);

TEST(Minisign, AcceptsOnlyASignatureThatVerifiesInFull) {
  const TestSigner signer;
  const TestSigner other;  // same key id, another key
  const TestSigner other_id("\x11\x12\x13\x14\x15\x16\x17\x18");
  const auto key = parse_public_key(signer.public_key_file());
  ASSERT_TRUE(key.has_value()) << key.error();

  std::string tampered = kPackage;
  tampered.back() ^= 1;
  std::string relabelled = signer.sign(kPackage);
  relabelled.replace(0, relabelled.find('\n'), "untrusted comment: anything at all");
  std::string retrusted = signer.sign(kPackage, "timestamp:1766030000");
  retrusted.replace(retrusted.find("timestamp:1766030000"), 20, "timestamp:1766039999");

  struct Case {
    const char* what;
    std::string signature;
    std::string data;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"prehashed signature", signer.sign(kPackage), kPackage, ""},
      {"legacy signature of the raw file", signer.sign(kPackage, "t", false), kPackage, ""},
      {"the untrusted comment is not covered", relabelled, kPackage, ""},
      {"a tampered file", signer.sign(kPackage), tampered, "signature: does not match the data"},
      {"signed with another key of the same id", other.sign(kPackage), kPackage,
       "signature: does not match the data"},
      {"signed with another key id", other_id.sign(kPackage), kPackage,
       "signature: made with another key"},
      {"a changed trusted comment", retrusted, kPackage,
       "signature: the trusted comment was changed"},
      {"not a signature file", "hello\n", kPackage, "signature: not a minisign signature file"},
  };
  for (const auto& c : cases) {
    const auto verified = verify(*key, c.signature, c.data);
    if (c.refusal.empty()) {
      EXPECT_TRUE(verified.has_value()) << c.what << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified.has_value()) << c.what;
      EXPECT_EQ(verified.error(), c.refusal) << c.what;
    }
  }
  EXPECT_EQ(verify(*key, signer.sign(kPackage, "file:kelpo.msi"), kPackage), "file:kelpo.msi");
}

TEST(Minisign, PublicKeysInTheSettingsForm) {
  const TestSigner signer;
  const std::string setting = b64(signer.public_key_file());
  // A comment of minisign's usual length gives the 152 characters of the settings.
  EXPECT_EQ(setting.size(), 152u);
  const auto key = parse_public_key_setting(setting);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->key_id.data()), 8), signer.key_id);
  EXPECT_EQ(0, std::memcmp(key->key.data(), signer.pk, 32));
  EXPECT_FALSE(parse_public_key_setting("not base64!").has_value());
  EXPECT_FALSE(parse_public_key("untrusted comment: x\n" + b64("Xy12345678") + "\n").has_value());
}

TEST(Updater, ExpandsTheAddressTemplate) {
  const std::string endpoint =
      "https://updates.example/kelpo/actualizaciones/{{target}}/"
      "{{arch}}/{{current_version}}";
  EXPECT_EQ(expand_endpoint(endpoint, "windows", "x86_64", "0.1.4"),
            "https://updates.example/kelpo/actualizaciones/windows/x86_64/0.1.4");
  EXPECT_EQ(expand_endpoint("{{arch}}{{arch}}/{{other}}", "linux", "arm", "1"), "armarm/{{other}}");
  EXPECT_EQ(kPathTemplate, "/kelpo/actualizaciones/{{target}}/{{arch}}/{{current_version}}");
}

TEST(Updater, WithoutAnAddressOrKeyThereIsNoUpdate) {
  EXPECT_TRUE(Updater({}, "0.1.4").check_urls().empty());
  EXPECT_TRUE(Updater({{"https://u.example/{{current_version}}"}, "", "passive"}, "0.1.4")
                  .check_urls()
                  .empty());
  const Updater configured({{"https://u.example/{{current_version}}"}, "a2V5", "passive"}, "0.1.4");
  EXPECT_EQ(configured.check_urls(), std::vector<std::string>{"https://u.example/0.1.4"});
  EXPECT_EQ(
      settings_json({{"https://u.example/x"}, "a2V5", "passive"}),
      R"({"endpoints":["https://u.example/x"],"pubkey":"a2V5","windows":{"installMode":"passive"}})");
}

TEST(Updater, DownloadedCodeIsNeverRunUnchecked) {
  const TestSigner signer;
  const TestSigner other;
  const Updater updater({{"https://u.example/x"}, b64(signer.public_key_file()), "passive"},
                        "0.1.4");
  int installs = 0;
  const auto installer = [&](std::string_view package) -> std::expected<void, std::string> {
    EXPECT_EQ(package, kPackage);
    ++installs;
    return {};
  };
  std::string tampered = kPackage;
  tampered[3] = 'X';
  EXPECT_FALSE(updater.install(tampered, b64(signer.sign(kPackage)), installer).has_value());
  EXPECT_FALSE(updater.install(kPackage, b64(other.sign(kPackage)), installer).has_value());
  EXPECT_FALSE(updater.install(kPackage, "%%%", installer).has_value());
  EXPECT_FALSE(Updater({}, "0.1.4").install(kPackage, b64(signer.sign(kPackage)), installer));
  EXPECT_EQ(installs, 0);
  EXPECT_TRUE(updater.install(kPackage, b64(signer.sign(kPackage)), installer).has_value());
  EXPECT_EQ(installs, 1);
}

}  // namespace
}  // namespace kelpo::app::updater

namespace kelpo::app::updater {
namespace {

TEST(ReleaseDescription, OffersOnlyANewerPackageOverHttps) {
  const auto running = *parse_version("0.1.4");
  struct Case {
    const char* body;
    bool offered;
    const char* error;  // empty: no failure
  };
  const Case cases[] = {
      {R"({"version":"0.1.5","url":"https://u.example/k","signature":"c2ln"})", true, ""},
      {R"({"version":"0.1.4","url":"https://u.example/k","signature":"c2ln"})", false, ""},
      {R"({"version":"0.1.4-rc.1","url":"https://u.example/k","signature":"c2ln"})", false, ""},
      {R"({"version":"0.0.9","url":"http://u.example/k","signature":"c2ln"})", false, ""},
      {R"({"version":"0.1.5","url":"http://u.example/k","signature":"c2ln"})", false,
       "the package is not offered over HTTPS"},
      {R"({"version":"latest","url":"https://u.example/k","signature":"c2ln"})", false,
       "the release's version is not readable: latest"},
      {R"({"version":"0.1.5","url":"https://u.example/k"})", false, "the release description: "},
      {"<html>", false, "the release description: "},
  };
  for (const auto& c : cases) {
    auto release = offered_release(c.body, running);
    if (*c.error) {
      ASSERT_FALSE(release) << c.body;
      EXPECT_TRUE(release.error().starts_with(c.error)) << c.body << ": " << release.error();
    } else {
      ASSERT_TRUE(release) << c.body << ": " << release.error();
      EXPECT_EQ(release->has_value(), c.offered) << c.body;
    }
  }
}

}  // namespace
}  // namespace kelpo::app::updater
