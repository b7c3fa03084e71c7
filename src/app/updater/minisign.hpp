#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Checking minisign signatures (Ed25519, through libsodium). Only a prehashed ("ED") signature is
// accepted: it covers the data's BLAKE2b-512 hash, so a file of any size is verified in pieces
// and never held. A signature verifies only in full: the key ids match, the signature covers the
// data, and the global signature covers the signature and the trusted comment. The untrusted
// comment is read and ignored, as its name says. Pure functions; safe from any thread.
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

// A signature file whose form was checked and whose trusted comment verified by the key: all
// that can be known before the data is seen.
struct Signature {
  std::array<unsigned char, 64> signature{};  // over the data's BLAKE2b-512 hash
  std::string trusted_comment;
};

// Reads the text of a minisign signature file (untrusted comment line, signature line, "trusted
// comment: " line, global signature line) and checks it against `key`: the signature line is a
// prehashed signature by the key's id, the global signature verifies. Fails with why not.
std::expected<Signature, std::string> read_signature(const PublicKey& key,
                                                     std::string_view signature_file);

// Whether `signature` covers `data`.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data);

// The same for a file, hashed in pieces as it is read.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& path);

// Standard Base64 with padding, decoded strictly (no blanks); none when malformed.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace kelpo::app::updater
