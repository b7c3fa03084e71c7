#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/package_info.hpp"
#include "app/updater/minisign.hpp"
#include "app/updater/release.hpp"

// What binds a release's package to the version and platform it is offered as. The
// description's version and address are not signed; only the signature's trusted comment is.
// The release signer writes it as minisign's own tab-separated "name:value" fields, with the
// version and the platform added:
//
//   timestamp:1766030000<TAB>file:kelpo-0.1.5<TAB>version:0.1.5<TAB>target:linux<TAB>arch:x86_64
//
// (scripts/sign-release writes it so). A package is accepted only when its signature is by the
// key, its comment names the file the address ends in and the version the description offers,
// that version is newer than the running one, and it names the running program's target and
// architecture: a package signed for an older release cannot be offered as a newer one, nor one
// built for another platform as this one's. Pure functions; safe from any thread.
namespace kelpo::app::updater {

// The fields of a trusted comment the updater reads; empty when absent.
struct SignedRelease {
  std::string version;
  std::string file;
  std::string target;
  std::string arch;
};

// The platform a program is built for, as the update address names it ("linux", "x86_64").
struct Platform {
  std::string_view target;
  std::string_view arch;
};

// The fields of `trusted_comment`; fails when it names a field twice (two versions, say), which
// has no one meaning.
std::expected<SignedRelease, std::string> signed_release(std::string_view trusted_comment);

// The file name a package address ends in: its path's last segment, percent-decoded.
std::string package_file_name(std::string_view url);

// Reads `release.signature` (the Base64 of a minisign signature file) and checks it against
// `key`, the release, `running` and the running program's `platform` before anything is
// downloaded. Fails with a sentence.
std::expected<Signature, std::string> check_release_signature(const PublicKey& key,
                                                              const Release& release,
                                                              const SemanticVersion& running,
                                                              Platform platform);

}  // namespace kelpo::app::updater
