#include "app/role/token_seal.hpp"

#include "core/own_file.hpp"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "hub/secret_file.hpp"

namespace kelpo::app::role {

namespace {

constexpr std::string_view kSealedPrefix = "sealed:";

std::string to_hex(const unsigned char* data, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

}  // namespace

bool is_plain_token(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::filesystem::path default_key_file() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    return std::filesystem::path(config) / "kelpo" / "device-key";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".config" / "kelpo" / "device-key";
}

std::expected<std::string, std::string> TokenSeal::read_key(bool create) const {
  auto read = core::read_own_file(key_file_, "the token key", crypto_secretbox_KEYBYTES);
  if (read) {
    if (read->size() != crypto_secretbox_KEYBYTES) {
      return std::unexpected("the token key " + key_file_.string() + " is damaged");
    }
    return std::move(*read);
  }
  if (read.error().kind == core::OwnFileError::Kind::too_large) {
    return std::unexpected("the token key " + key_file_.string() + " is damaged");
  }
  // Only a missing key is made anew: one that cannot be read is kept for its owner.
  if (read.error().kind != core::OwnFileError::Kind::missing) {
    return std::unexpected(std::move(read.error().text));
  }
  if (!create) return std::unexpected("the token key " + key_file_.string() + " is missing");
  std::error_code ec;
  std::filesystem::create_directories(key_file_.parent_path(), ec);
  if (ec)
    return std::unexpected("cannot create " + key_file_.parent_path().string() + ": " +
                           ec.message());
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  if (auto written = hub::write_file_atomically(key_file_, key, 0600); !written) {
    return std::unexpected(written.error());
  }
  return key;
}

std::expected<std::string, std::string> TokenSeal::seal(const std::string& token) const {
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium is unusable"));
  auto key = read_key(true);
  if (!key) return std::unexpected(key.error());
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 token.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(token.data()), token.size(), nonce,
                        reinterpret_cast<const unsigned char*>(key->data()));
  sodium_memzero(key->data(), key->size());
  return std::string(kSealedPrefix) + to_hex(box.data(), box.size());
}

std::expected<std::string, std::string> TokenSeal::open(const std::string& stored) const {
  if (is_plain_token(stored)) return stored;
  if (!stored.starts_with(kSealedPrefix)) {
    return std::unexpected(std::string("deviceToken is neither a token nor a sealed token"));
  }
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium is unusable"));
  const std::string hex = stored.substr(kSealedPrefix.size());
  std::vector<unsigned char> box(hex.size() / 2 + 1);
  std::size_t length = 0;
  if (sodium_hex2bin(box.data(), box.size(), hex.data(), hex.size(), nullptr, &length, nullptr) !=
          0 ||
      length * 2 != hex.size() ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::unexpected(std::string("deviceToken: the sealed token is damaged"));
  }
  auto key = read_key(false);
  if (!key) return std::unexpected(key.error());
  std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const int opened = crypto_secretbox_open_easy(
      reinterpret_cast<unsigned char*>(plain.data()), box.data() + crypto_secretbox_NONCEBYTES,
      length - crypto_secretbox_NONCEBYTES, box.data(),
      reinterpret_cast<const unsigned char*>(key->data()));
  sodium_memzero(key->data(), key->size());
  if (opened != 0) {
    return std::unexpected(std::string("deviceToken does not open with the token key"));
  }
  return plain;
}

}  // namespace kelpo::app::role
