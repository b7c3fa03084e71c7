#include "hub/net/server_tls.hpp"

#include "hub/net/ssl_error.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace kelpo::hub::tls {

namespace {

constexpr unsigned char kAlpnHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// Picks http/1.1 when the client offers it. A client that offers only other protocols is refused
// with the no_application_protocol alert; a client that offers none gets no ALPN answer.
int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                unsigned int inlen, void*) {
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, kAlpnHttp11, sizeof kAlpnHttp11, in, inlen) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

std::expected<std::shared_ptr<boost::asio::ssl::context>, std::string> server_config(
    const TlsIdentity& identity) {
  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  SSL_CTX* native = ctx->native_handle();
  if (!SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) ||
      !SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION)) {
    return std::unexpected(ssl_error("cannot set the TLS versions"));
  }
  SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);

  const auto* cert_bytes = reinterpret_cast<const unsigned char*>(identity.certificate_der.data());
  X509* cert = d2i_X509(nullptr, &cert_bytes, static_cast<long>(identity.certificate_der.size()));
  if (cert == nullptr) return std::unexpected(ssl_error("the hub certificate cannot be read"));
  const int cert_ok = SSL_CTX_use_certificate(native, cert);
  X509_free(cert);
  if (cert_ok != 1) return std::unexpected(ssl_error("the hub certificate cannot be used"));

  const auto* key_bytes = reinterpret_cast<const unsigned char*>(identity.private_key_der.data());
  EVP_PKEY* key =
      d2i_AutoPrivateKey(nullptr, &key_bytes, static_cast<long>(identity.private_key_der.size()));
  if (key == nullptr) return std::unexpected(ssl_error("the hub key cannot be read"));
  const int key_ok = SSL_CTX_use_PrivateKey(native, key);
  EVP_PKEY_free(key);
  if (key_ok != 1 || SSL_CTX_check_private_key(native) != 1) {
    return std::unexpected(ssl_error("the hub key does not fit its certificate"));
  }

  SSL_CTX_set_alpn_select_cb(native, select_alpn, nullptr);
  return ctx;
}

}  // namespace kelpo::hub::tls
