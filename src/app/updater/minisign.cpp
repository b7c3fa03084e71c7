#include "app/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace kelpo::app::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Lines without their "\n" or "\r\n"; a last line without a break counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool libsodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("not Base64"));
  }
  out.resize(length);
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("public key: expected a comment line and a key line"));
  }
  auto bytes = base64_decode(lines[1]);
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0) {
    return std::unexpected(std::string("public key: not an Ed25519 minisign key"));
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

std::expected<PublicKey, std::string> parse_public_key_setting(std::string_view base64) {
  auto text = base64_decode(base64);
  if (!text) return std::unexpected("public key setting: " + text.error());
  return parse_public_key(*text);
}

std::expected<std::string, std::string> verify(const PublicKey& key,
                                               std::string_view signature_file,
                                               std::string_view data) {
  if (!libsodium_ready()) return std::unexpected(std::string("libsodium cannot start"));
  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("signature: not a minisign signature file"));
  }
  auto signature = base64_decode(lines[1]);
  if (!signature || signature->size() != 74) {
    return std::unexpected(std::string("signature: malformed signature line"));
  }
  const std::string_view algorithm(signature->data(), 2);
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") {
    return std::unexpected(std::string("signature: unknown algorithm"));
  }
  if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
    return std::unexpected(std::string("signature: made with another key"));
  }
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

  std::string signed_bytes;
  if (prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    signed_bytes.assign(reinterpret_cast<const char*>(hash), sizeof hash);
  } else {
    signed_bytes.assign(data);
  }
  if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                                  signed_bytes.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("signature: does not match the data"));
  }

  const std::string_view trusted = lines[2].substr(kTrusted.size());
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string("signature: malformed global signature"));
  }
  std::string covered(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
  covered += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(covered.data()),
                                  covered.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("signature: the trusted comment was changed"));
  }
  return std::string(trusted);
}

}  // namespace kelpo::app::updater
