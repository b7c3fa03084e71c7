#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kelpo::app::role {

// Keeps the device token encrypted in `device.json` (libsodium secretbox). The key lives in its
// own 0600 file outside the data folder, so a copy of the data folder (a backup, a support
// bundle) does not carry a usable token.
//
// Sealed form: "sealed:" followed by the lowercase hex of the 24-byte nonce and the ciphertext.
// A plain token (64 hexadecimal characters) is read unchanged. Any thread; no shared state.
class TokenSeal {
 public:
  explicit TokenSeal(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  // Seals `token`, making the key file (0600, folders 0700) when it is missing.
  std::expected<std::string, std::string> seal(const std::string& token) const;
  // The plain token of a sealed or plain stored value; fails on any other form, a missing key or
  // a value that does not open with the key.
  std::expected<std::string, std::string> open(const std::string& stored) const;

  const std::filesystem::path& key_file() const { return key_file_; }

 private:
  std::expected<std::string, std::string> read_key(bool create) const;
  std::filesystem::path key_file_;
};

// The key file when none is configured: $XDG_CONFIG_HOME/kelpo/device-key, else
// ~/.config/kelpo/device-key.
std::filesystem::path default_key_file();

bool is_plain_token(const std::string& text);

}  // namespace kelpo::app::role
