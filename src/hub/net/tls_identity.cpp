#include "hub/net/tls_identity.hpp"

#include "hub/net/ssl_error.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/own_file.hpp"
#include "hub/api/token.hpp"
#include "hub/file_modes.hpp"
#include "hub/secret_file.hpp"

namespace kelpo::hub::tls {

namespace {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

struct Generated {
  std::string cert_pem;
  std::string key_pem;
};

std::expected<Generated, std::string> generate() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return std::unexpected(ssl_error("cannot generate the P-256 key"));

  Cert cert(X509_new());
  if (!cert) return std::unexpected(ssl_error("cannot make the certificate"));
  X509_set_version(cert.get(), X509_VERSION_3);

  // A random positive serial number (at most 63 bits).
  unsigned char serial_bytes[8];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) {
    return std::unexpected(ssl_error("cannot make a serial number"));
  }
  serial_bytes[0] &= 0x7f;
  Bn serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
    return std::unexpected(ssl_error("cannot set the serial number"));
  }

  if (!ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "19750101000000Z") ||
      !ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "40960101000000Z")) {
    return std::unexpected(ssl_error("cannot set the validity"));
  }

  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>("kelpo hub"), -1, -1, 0) ||
      !X509_set_issuer_name(cert.get(), name)) {
    return std::unexpected(ssl_error("cannot set the certificate name"));
  }
  if (!X509_set_pubkey(cert.get(), key.get())) {
    return std::unexpected(ssl_error("cannot set the public key"));
  }

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  Ext san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:kelpo-hub,DNS:localhost"));
  if (!san || !X509_add_ext(cert.get(), san.get(), -1)) {
    return std::unexpected(ssl_error("cannot add the subject alternative names"));
  }

  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    return std::unexpected(ssl_error("cannot sign the certificate"));
  }

  Bio cert_bio(BIO_new(BIO_s_mem()));
  Bio key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio || !PEM_write_bio_X509(cert_bio.get(), cert.get()) ||
      !PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    return std::unexpected(ssl_error("cannot encode the identity as PEM"));
  }
  return Generated{bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

// A PEM file of the hub's is a few kilobytes; a bound keeps a wrong file from filling memory.
constexpr std::size_t kLargestPem = 1 << 20;

std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                  std::string_view what) {
  auto content = core::read_own_file(path, what, kLargestPem);
  if (!content) return std::unexpected(std::move(content.error().text));
  return std::move(*content);
}

std::expected<std::string, std::string> first_certificate_der(const std::filesystem::path& path) {
  auto pem = read_file(path, "the TLS certificate");
  if (!pem) return std::unexpected(pem.error());
  Bio bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) return std::unexpected(ssl_error("no certificate in " + path.string()));
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert.get(), &der);
  if (n <= 0) return std::unexpected(ssl_error("cannot encode the certificate"));
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

std::expected<std::string, std::string> first_private_key_der(const std::filesystem::path& path) {
  auto pem = read_file(path, "the TLS key");
  if (!pem) return std::unexpected(pem.error());
  Bio bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  // The passphrase callback refuses: the hub's key is never encrypted.
  Key key(bio ? PEM_read_bio_PrivateKey(
                    bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
              : nullptr);
  if (!key) return std::unexpected(ssl_error("no private key in " + path.string()));
  Bio out(BIO_new(BIO_s_mem()));
  if (!out ||
      !i2d_PKCS8PrivateKey_bio(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    return std::unexpected(ssl_error("cannot encode the private key"));
  }
  return bio_text(out.get());
}

}  // namespace

std::expected<TlsIdentity, std::string> load_or_create_identity(
    const std::filesystem::path& data_dir) {
  const auto cert_path = data_dir / kCertFile;
  const auto key_path = data_dir / kKeyFile;

  // An entry of any kind counts, a link or a FIFO too: it is refused when read, never replaced
  // by a new identity.
  const auto present = [](const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() !=
           std::filesystem::file_type::not_found;
  };
  std::error_code ec;
  const bool have_both = present(cert_path) && present(key_path);
  if (!have_both) {
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected("cannot create " + data_dir.string() + ": " + ec.message());
    auto generated = generate();
    if (!generated) return std::unexpected(generated.error());
    if (auto w = write_file_atomically(cert_path, generated->cert_pem, kPrivateFileMode); !w) {
      return std::unexpected(w.error());
    }
    if (auto w = write_file_atomically(key_path, generated->key_pem, kPrivateFileMode); !w) {
      return std::unexpected(w.error());
    }
  }

  TlsIdentity identity;
  auto cert = first_certificate_der(cert_path);
  if (!cert) return std::unexpected(cert.error());
  auto key = first_private_key_der(key_path);
  if (!key) return std::unexpected(key.error());
  identity.certificate_der = std::move(*cert);
  identity.private_key_der = std::move(*key);
  identity.fingerprint = sha256_hex(identity.certificate_der);
  return identity;
}

}  // namespace kelpo::hub::tls
