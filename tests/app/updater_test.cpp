#include <gtest/gtest.h>
#include <sodium.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/minisign_signer.hpp"
#include "app/updater/minisign.hpp"
#include "app/updater/release.hpp"
#include "app/updater/updater.hpp"

namespace kelpo::app::updater {
namespace {

using testing::b64;
using testing::TestSigner;

const std::string kPackage("MZ\x90\x00 the installer of kelpo 0.1.5", 34);

// Reads the signature file and verifies `data` with it, as the updater does in two steps.
std::expected<std::string, std::string> verify_text(const PublicKey& key, std::string_view file,
                                                    std::string_view data) {
  auto signature = read_signature(key, file);
  if (!signature) return std::unexpected(signature.error());
  if (auto verified = verify(key, *signature, data); !verified) {
    return std::unexpected(verified.error());
  }
  return signature->trusted_comment;
}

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
  // The signature line's Base64 without its last group: 72 bytes instead of 74.
  std::string cut = signer.sign(kPackage);
  const auto line_end = cut.find('\n', cut.find('\n') + 1);
  cut.erase(line_end - 4, 4);
  std::string bad_global = signer.sign(kPackage);
  bad_global.replace(bad_global.rfind('\n', bad_global.size() - 2) + 1, 4, "@@@@");

  struct Case {
    const char* what;
    std::string signature;
    std::string data;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"prehashed signature", signer.sign(kPackage), kPackage, ""},
      {"the untrusted comment is not covered", relabelled, kPackage, ""},
      {"legacy signature of the raw file", signer.sign(kPackage, "t", false), kPackage,
       "signature: not prehashed (only \"ED\" signatures are accepted)"},
      {"a tampered file", signer.sign(kPackage), tampered, "signature: does not match the data"},
      {"signed with another key of the same id", other.sign(kPackage), kPackage,
       "signature: the trusted comment was changed"},
      {"signed with another key id", other_id.sign(kPackage), kPackage,
       "signature: made with another key"},
      {"a changed trusted comment", retrusted, kPackage,
       "signature: the trusted comment was changed"},
      {"a cut signature line", cut, kPackage, "signature: malformed signature line"},
      {"a global signature that is not Base64", bad_global, kPackage,
       "signature: malformed global signature"},
      {"not a signature file", "hello\n", kPackage, "signature: not a minisign signature file"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_text(*key, c.signature, c.data);
    if (c.refusal.empty()) {
      EXPECT_TRUE(verified.has_value()) << c.what << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified.has_value()) << c.what;
      EXPECT_EQ(verified.error(), c.refusal) << c.what;
    }
  }
  EXPECT_EQ(verify_text(*key, signer.sign(kPackage, "file:kelpo.msi"), kPackage), "file:kelpo.msi");
}

// A file is hashed in pieces of 64 KiB: a change anywhere in it, or a length that differs by a
// byte, is refused.
TEST(Minisign, VerifiesAFileReadInPieces) {
  const TestSigner signer;
  const auto key = parse_public_key(signer.public_key_file());
  ASSERT_TRUE(key.has_value()) << key.error();
  std::string content(3 * 65536 + 17, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  const auto signature = read_signature(*key, signer.sign(content));
  ASSERT_TRUE(signature.has_value()) << signature.error();

  const auto folder =
      std::filesystem::temp_directory_path() / ("kelpo-minisign-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "package";
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"the signed file", [](std::string&) {}, ""},
      {"a byte changed in the first piece", [](std::string& c) { c[10] ^= 1; },
       "signature: does not match the data"},
      {"a byte changed in the last piece", [](std::string& c) { c[c.size() - 1] ^= 1; },
       "signature: does not match the data"},
      {"a byte changed where two pieces meet", [](std::string& c) { c[65536] ^= 1; },
       "signature: does not match the data"},
      {"one byte short", [](std::string& c) { c.pop_back(); },
       "signature: does not match the data"},
      {"one byte more", [](std::string& c) { c.push_back('\0'); },
       "signature: does not match the data"},
  };
  for (const auto& c : cases) {
    std::string changed = content;
    c.change(changed);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << changed;
    const auto verified = verify_file(*key, *signature, path);
    if (c.refusal.empty()) {
      EXPECT_TRUE(verified.has_value()) << c.what << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified.has_value()) << c.what;
      EXPECT_EQ(verified.error(), c.refusal) << c.what;
    }
  }
  const auto missing = verify_file(*key, *signature, folder / "none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "the package cannot be read: " + (folder / "none").string());
  std::filesystem::remove_all(folder);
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

#include "app/updater/download_limit.hpp"
#include "app/updater/release_signature.hpp"

namespace kelpo::app::updater {
namespace {

// The trusted comment is what binds a package to a version and a platform: the description's
// version and address must be the ones signed, newer than the running version, and the signed
// target and architecture the running program's.
TEST(ReleaseSignature, BindsTheVersionFileAndPlatformTheDescriptionOffers) {
  const testing::TestSigner signer;
  const auto key = parse_public_key(signer.public_key_file());
  ASSERT_TRUE(key.has_value()) << key.error();
  const auto running = *parse_version("0.1.4");
  const Platform here{"linux", "x86_64"};
  struct Case {
    const char* comment;
    const char* version;  // the description's
    const char* url;
    const char* refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"timestamp:1\tfile:kelpo-0.1.5\tversion:0.1.5\ttarget:linux\tarch:x86_64", "0.1.5",
       "https://u.example/p/kelpo-0.1.5", ""},
      {"arch:x86_64\tversion:0.1.5\tfile:kelpo 0.1.5\ttarget:linux", "0.1.5",
       "https://u.example/p/kelpo%200.1.5?x=1", ""},
      {"timestamp:1\tfile:kelpo-0.1.5\tversion:0.1.3\ttarget:linux\tarch:x86_64", "0.1.5",
       "https://u.example/p/kelpo-0.1.5", "the package is signed as version 0.1.3, not 0.1.5"},
      {"timestamp:1\tfile:kelpo-0.1.5\tversion:0.1.5\ttarget:linux\tarch:x86_64", "0.1.6",
       "https://u.example/p/kelpo-0.1.5", "the package is signed as version 0.1.5, not 0.1.6"},
      {"timestamp:1\tfile:kelpo-0.1.5\thashed", "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names no version"},
      {"", "0.1.5", "https://u.example/p/kelpo-0.1.5", "the package's signature names no version"},
      // Fields are separated by tabs, as minisign writes them.
      {"timestamp:1 file:kelpo-0.1.5 version:0.1.5", "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names no version"},
      {"version:0.1.5\tfile:kelpo-0.1.3", "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package is signed as file kelpo-0.1.3, not kelpo-0.1.5"},
      {"version:0.1.5", "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package is signed as file (none), not kelpo-0.1.5"},
      {"version:0.1.4\tfile:kelpo-0.1.4", "0.1.4", "https://u.example/p/kelpo-0.1.4",
       "the package's signed version 0.1.4 is not newer than 0.1.4"},
      {"version:0.1.4-rc.1\tfile:k", "0.1.4-rc.1", "https://u.example/k",
       "the package's signed version 0.1.4-rc.1 is not newer than 0.1.4"},
      // The platform: named in full, and this one.
      {"timestamp:1\tfile:kelpo-0.1.5\tversion:0.1.5", "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names no target or architecture"},
      {"file:kelpo-0.1.5\tversion:0.1.5\ttarget:linux", "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names no target or architecture"},
      {"file:kelpo-0.1.5\tversion:0.1.5\tarch:x86_64", "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names no target or architecture"},
      {"file:kelpo-0.1.5\tversion:0.1.5\ttarget:linux\tarch:aarch64", "0.1.5",
       "https://u.example/p/kelpo-0.1.5",
       "the package is signed for linux/aarch64, not linux/x86_64"},
      {"file:kelpo-0.1.5\tversion:0.1.5\ttarget:windows\tarch:x86_64", "0.1.5",
       "https://u.example/p/kelpo-0.1.5",
       "the package is signed for windows/x86_64, not linux/x86_64"},
      {"file:kelpo-0.1.5\tversion:0.1.5\ttarget:linux\tarch:x86_64 ", "0.1.5",
       "https://u.example/p/kelpo-0.1.5",
       "the package is signed for linux/x86_64 , not linux/x86_64"},
      // A field named twice has no one meaning, whichever copy would agree with the offer.
      {"timestamp:1\tfile:kelpo-0.1.5\tversion:0.1.3\ttarget:linux\tarch:x86_64\tversion:0.1.5",
       "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names the field version twice"},
      {"timestamp:1\tfile:kelpo-0.1.5\tversion:0.1.5\ttarget:linux\tarch:x86_64\tversion:0.1.5",
       "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names the field version twice"},
      {"timestamp:1\tfile:kelpo-0.1.5\tversion:0.1.5\tarch:aarch64\ttarget:linux\tarch:x86_64",
       "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names the field arch twice"},
      {"timestamp:1\tfile:kelpo-0.1.5\tversion:0.1.5\ttarget:linux\tarch:x86_64\ttimestamp:2",
       "0.1.5", "https://u.example/p/kelpo-0.1.5",
       "the package's signature names the field timestamp twice"},
  };
  for (const auto& c : cases) {
    const Release release{c.version, {}, {}, c.url, testing::b64(signer.sign("pkg", c.comment))};
    const auto checked = check_release_signature(*key, release, running, here);
    if (*c.refusal) {
      ASSERT_FALSE(checked.has_value()) << c.comment;
      EXPECT_EQ(checked.error(), c.refusal) << c.comment;
    } else {
      ASSERT_TRUE(checked.has_value()) << c.comment << ": " << checked.error();
      EXPECT_EQ(checked->trusted_comment, c.comment);
    }
  }
  const Release not_base64{"0.1.5", {}, {}, "https://u.example/k", "%%%"};
  EXPECT_EQ(check_release_signature(*key, not_base64, running, here).error(),
            "signature: not Base64");
}

TEST(DownloadBudget, RefusesWhatCannotFitAndStopsABodyPastItsBounds) {
  constexpr std::uint64_t MiB = 1 << 20;
  const DownloadLimits limits{10 * MiB, 4 * MiB};
  struct Case {
    const char* what;
    std::uint64_t free;
    std::optional<std::uint64_t> announced;
    std::vector<std::uint64_t> pieces;
    std::string refusal;  // empty: accepted; else the announcement's or the last piece's
  };
  const std::vector<Case> cases = {
      {"announced at the bound", 100 * MiB, 10 * MiB, {5 * MiB, 5 * MiB}, ""},
      {"announced past the bound",
       100 * MiB,
       10 * MiB + 1,
       {},
       "the package is too large: 10485761 bytes (at most 10485760)"},
      {"a body past its announced length",
       100 * MiB,
       3,
       {2, 2},
       "the package is longer than announced"},
      {"a chunked body up to the bound", 100 * MiB, std::nullopt, {10 * MiB}, ""},
      {"a chunked body past the bound",
       100 * MiB,
       std::nullopt,
       {10 * MiB, 1},
       "the package is too large: 10485761 bytes (at most 10485760)"},
      // 16 MiB free less the 4 MiB margin holds a 6 MiB package and its installed copy.
      {"twice the package fits in the free space", 16 * MiB, 6 * MiB, {6 * MiB}, ""},
      {"twice the package does not fit",
       16 * MiB,
       6 * MiB + 1,
       {},
       "not enough free space beside the program for a package of 6291457 bytes"},
      {"a chunked body past the free space",
       16 * MiB,
       std::nullopt,
       {6 * MiB, 1},
       "not enough free space beside the program for the package"},
      {"less free than the margin",
       3 * MiB,
       1,
       {},
       "not enough free space beside the program for a package of 1 bytes"},
  };
  for (const auto& c : cases) {
    DownloadBudget budget(limits, c.free);
    auto result = budget.announce(c.announced);
    for (auto piece : c.pieces) {
      if (!result) break;
      result = budget.take(piece);
    }
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error(), c.refusal) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelpo::app::updater
