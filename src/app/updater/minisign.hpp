#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Checking minisign signatures (Ed25519, through libsodium). Only a signature that verifies in
// full is accepted: the key ids match, the signature covers the data (raw for "Ed", its
// BLAKE2b-512 hash for "ED"), and the global signature covers the signature and the trusted
// comment. The untrusted comment is read and ignored, as its name says. Pure functions; safe
// from any thread.
namespace kelpo::app::updater {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The text of a minisign public key file: an "untrusted comment: " line, then the Base64 of
// "Ed", the 8-byte key id and the 32-byte key.
std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text);

// The form the updater's settings carry: the public key file's text in Base64 (152 characters
// for the usual comment).
std::expected<PublicKey, std::string> parse_public_key_setting(std::string_view base64);

// Verifies `data` against the text of a minisign signature file (untrusted comment line,
// signature line, "trusted comment: " line, global signature line). Answers the trusted comment.
std::expected<std::string, std::string> verify(const PublicKey& key,
                                               std::string_view signature_file,
                                               std::string_view data);

// The same for a file: read in pieces for a prehashed ("ED") signature, whole for a legacy one.
std::expected<std::string, std::string> verify_file(const PublicKey& key,
                                                    std::string_view signature_file,
                                                    const std::filesystem::path& path);

// Standard Base64 with padding, decoded strictly (no blanks); none when malformed.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace kelpo::app::updater
