#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kelpo::hub::tls {

inline constexpr const char* kCertFile = "hub-cert.pem";
inline constexpr const char* kKeyFile = "hub-key.pem";

// The hub's own certificate and key for its network listener, and the fingerprint devices pin.
struct TlsIdentity {
  std::string certificate_der;  // first certificate of hub-cert.pem
  std::string private_key_der;  // first private key of hub-key.pem (PKCS #8)
  std::string fingerprint;      // SHA-256 of certificate_der, 64 lowercase hex digits
};

// Loads hub-cert.pem and hub-key.pem from the data folder. When either is missing, makes a new
// self-signed P-256 identity for `kelpo-hub` and `localhost` first (both files readable by their
// owner only, like every file of the data folder). Damaged files are not replaced: the call fails
// with a text saying what failed.
std::expected<TlsIdentity, std::string> load_or_create_identity(
    const std::filesystem::path& data_dir);

}  // namespace kelpo::hub::tls
