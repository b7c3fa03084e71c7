#pragma once

#include <boost/asio/ssl/context.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Trusting a hub by its certificate's fingerprint: the hub's certificate is self-signed, so a
// terminal pins the SHA-256 of its DER bytes (or a prefix of 16 characters or more) instead of
// asking a certificate authority.
namespace kelpo::client::pin {

inline constexpr std::size_t kMinPinLength = 16;

// SHA-256 of the DER bytes as 64 lowercase hexadecimal characters.
std::string fingerprint(std::string_view der);

// The fingerprint of the last certificate a check was shown. Shared between the check (any
// runtime thread, during a handshake) and whoever reads it after the handshake.
class SeenSlot {
 public:
  void record(std::string fingerprint);
  std::optional<std::string> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
};

// The certificate check used in place of a certificate authority: a certificate passes when its
// fingerprint begins with `expected` (or always, when `expected` is empty). Chain, names,
// validity period and key usage are not looked at; the handshake signatures, which the TLS
// library still verifies with the presented certificate's key, prove the server holds its key.
struct Pinned {
  std::string expected;  // the pin in ASCII lower case
  std::shared_ptr<SeenSlot> seen;

  // Records the certificate's fingerprint in `seen` first, then accepts it or answers the
  // refusal text "the main POS presented an unexpected certificate (" + 16 characters + ")".
  std::expected<void, std::string> check_certificate(std::string_view der) const;
};

// A TLS client configuration: TLS 1.2 or 1.3, no client certificate, "http/1.1" as the only
// ALPN protocol, and `Pinned` as the server certificate check. Immutable once built; any number
// of connections on any threads may use it at once.
class ClientConfig {
 public:
  explicit ClientConfig(Pinned check);
  ClientConfig(const ClientConfig&) = delete;
  ClientConfig& operator=(const ClientConfig&) = delete;

  const Pinned& check() const { return check_; }
  // Asio wants a mutable context to make streams; making an SSL object from it changes nothing.
  boost::asio::ssl::context& context() const { return context_; }

  // The refusal text a failed handshake of `ssl` left, when the check refused its certificate.
  static std::optional<std::string> refusal_of(const SSL* ssl);
  // Gives `ssl` a place for the refusal text; the caller keeps `text` alive over the handshake.
  static void note_refusals(SSL* ssl, std::string* text);

 private:
  Pinned check_;
  mutable boost::asio::ssl::context context_;
};

using SharedConfig = std::shared_ptr<const ClientConfig>;

// The common builder: `pin` may be empty (accept any certificate); `seen` receives every
// fingerprint checked.
SharedConfig client_config(std::string_view pin, std::shared_ptr<SeenSlot> seen);

// Refuses any certificate whose fingerprint does not begin with the pin. A pin shorter than 16
// characters is refused here (nothing is built); a longer one is taken as given and simply
// matches nothing when it is not a prefix of a fingerprint.
std::expected<SharedConfig, std::string> pinned_client_config(std::string_view pin);

// Accepts any certificate; the slot tells which one was shown.
struct Recording {
  SharedConfig config;
  std::shared_ptr<SeenSlot> seen;
};
Recording recording_client_config();

}  // namespace kelpo::client::pin
