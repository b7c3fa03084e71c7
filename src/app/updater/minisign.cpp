#include "app/updater/minisign.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/own_file.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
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

namespace {

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::expected<void, std::string> check(const PublicKey& key, const Signature& signature,
                                       const unsigned char (&hash)[crypto_generichash_BYTES_MAX]) {
  if (crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data()) !=
      0) {
    return std::unexpected(std::string("signature: does not match the data"));
  }
  return {};
}

}  // namespace

std::expected<Signature, std::string> read_signature(const PublicKey& key,
                                                     std::string_view signature_file) {
  if (!libsodium_ready()) return std::unexpected(std::string("libsodium cannot start"));
  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("signature: not a minisign signature file"));
  }
  auto line = base64_decode(lines[1]);
  if (!line || line->size() != 74) {
    return std::unexpected(std::string("signature: malformed signature line"));
  }
  const std::string_view algorithm(line->data(), 2);
  // A legacy signature covers the raw file, which would have to be held whole to be checked.
  if (algorithm == "Ed") {
    return std::unexpected(
        std::string("signature: not prehashed (only \"ED\" signatures are accepted)"));
  }
  if (algorithm != "ED") return std::unexpected(std::string("signature: unknown algorithm"));
  if (std::memcmp(line->data() + 2, key.key_id.data(), 8) != 0) {
    return std::unexpected(std::string("signature: made with another key"));
  }
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string("signature: malformed global signature"));
  }
  Signature read;
  std::memcpy(read.signature.data(), line->data() + 10, read.signature.size());
  read.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const std::string covered = line->substr(10) + read.trusted_comment;
  if (crypto_sign_verify_detached(bytes(*global), bytes(covered), covered.size(), key.key.data()) !=
      0) {
    return std::unexpected(std::string("signature: the trusted comment was changed"));
  }
  return read;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data) {
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, bytes(data), data.size(), nullptr, 0);
  return check(key, signature, hash);
}

std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& path) {
  auto file = core::open_own_file(path, "the package");
  if (!file) {
    if (file.error().kind == core::OwnFileError::Kind::missing) {
      return std::unexpected("the package cannot be read: " + path.string());
    }
    return std::unexpected(std::move(file.error().text));
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::string piece(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(file->fd.get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("the package cannot be read: " + path.string());
    if (n == 0) break;
    crypto_generichash_update(&state, bytes(piece), static_cast<std::size_t>(n));
  }
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);
  return check(key, signature, hash);
}

}  // namespace kelpo::app::updater
