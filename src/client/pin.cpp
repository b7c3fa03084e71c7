#include "client/pin.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/digest.hpp"
#include "core/text.hpp"

namespace kelpo::client::pin {

namespace {

// One ex-data index for the whole program: where a connection keeps its refusal text.
int refusal_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Replaces OpenSSL's chain verification as a whole: the end-entity certificate is judged by
// its fingerprint alone, the rest of the chain is never consulted.
int verify_by_fingerprint(X509_STORE_CTX* store, void* arg) {
  const auto* check = static_cast<const Pinned*>(arg);
  X509* cert = X509_STORE_CTX_get0_cert(store);
  if (cert == nullptr) return 0;
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  if (length <= 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  auto verdict = check->check_certificate(bytes);
  if (verdict) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl != nullptr) {
    if (auto* text = static_cast<std::string*>(SSL_get_ex_data(ssl, refusal_index()))) {
      *text = verdict.error();
    }
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

std::string fingerprint(std::string_view der) { return core::sha256_hex(der); }

void SeenSlot::record(std::string fingerprint) {
  std::lock_guard lock(mutex_);
  value_ = std::move(fingerprint);
}

std::optional<std::string> SeenSlot::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

std::expected<void, std::string> Pinned::check_certificate(std::string_view der) const {
  const std::string seen_now = fingerprint(der);
  if (seen) seen->record(seen_now);
  if (expected.empty()) return {};
  if (seen_now.size() >= expected.size() && seen_now.compare(0, expected.size(), expected) == 0) {
    return {};
  }
  return std::unexpected("the main POS presented an unexpected certificate (" +
                         seen_now.substr(0, 16) + ")");
}

ClientConfig::ClientConfig(Pinned check)
    : check_(std::move(check)), context_(boost::asio::ssl::context::tls_client) {
  SSL_CTX* ctx = context_.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, verify_by_fingerprint, const_cast<Pinned*>(&check_));
  static constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_CTX_set_alpn_protos(ctx, kAlpn, sizeof kAlpn);
}

std::optional<std::string> ClientConfig::refusal_of(const SSL* ssl) {
  const auto* text = static_cast<const std::string*>(SSL_get_ex_data(ssl, refusal_index()));
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

void ClientConfig::note_refusals(SSL* ssl, std::string* text) {
  SSL_set_ex_data(ssl, refusal_index(), text);
}

SharedConfig client_config(std::string_view pin, std::shared_ptr<SeenSlot> seen) {
  return std::make_shared<const ClientConfig>(
      Pinned{core::text::ascii_lower(pin), std::move(seen)});
}

std::expected<SharedConfig, std::string> pinned_client_config(std::string_view pin) {
  if (pin.size() < kMinPinLength) {
    return std::unexpected("a certificate pin needs at least 16 characters");
  }
  return client_config(pin, std::make_shared<SeenSlot>());
}

Recording recording_client_config() {
  auto seen = std::make_shared<SeenSlot>();
  return Recording{client_config("", seen), seen};
}

}  // namespace kelpo::client::pin
