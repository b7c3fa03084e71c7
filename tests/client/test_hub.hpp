#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelpo::client::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A self-signed P-256 certificate made for the test, and its key; `expired` makes one whose
// period of validity ended yesterday.
struct TestIdentity {
  std::string cert_der;
  std::string key_der;

  static TestIdentity make(const char* name = "kelpo-hub", bool expired = false) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::rand()) + 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -3600L * 24 * 30 : -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -3600L * 24 : 3600L * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert, subject);
    X509_sign(cert, key, EVP_sha256());
    TestIdentity id;
    unsigned char* out = nullptr;
    int n = i2d_X509(cert, &out);
    id.cert_der.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    OPENSSL_free(out);
    out = nullptr;
    n = i2d_PrivateKey(key, &out);
    id.key_der.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    OPENSSL_free(out);
    X509_free(cert);
    EVP_PKEY_free(key);
    return id;
  }
};

// The SHA-256 of the DER bytes in hex, computed here apart from the code under test.
inline std::string sha256_of(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(digits[digest[i] >> 4]);
    out.push_back(digits[digest[i] & 15]);
  }
  return out;
}

// Serves `identity`'s certificate and key on a test server's TLS context.
inline void use_identity(asio::ssl::context& ssl, const TestIdentity& identity) {
  ssl.use_certificate(asio::buffer(identity.cert_der), asio::ssl::context::asn1);
  ssl.use_private_key(asio::buffer(identity.key_der), asio::ssl::context::asn1);
}

// Opens `acceptor` on 127.0.0.1 at a port the system chooses, listening.
inline void listen_on_loopback(tcp::acceptor& acceptor) {
  const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(at.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(at);
  acceptor.listen();
}

// A small TLS server on 127.0.0.1 standing in for a hub: it answers each request with what
// `respond` makes of it, records the requests and the ALPN protocols offered, or, when silent,
// accepts the TCP connection and never answers the TLS hello.
class TestHub {
 public:
  using Respond =
      std::function<http::response<http::string_body>(const http::request<http::string_body>&)>;
  using TlsSocket = asio::ssl::stream<tcp::socket>;
  // Writes the answer itself, byte by byte as the test wants it (chunked, endless, late); the
  // connection closes when it returns.
  using Write = std::function<asio::awaitable<void>(TlsSocket&)>;
  struct Options {
    bool silent = false;
    bool tls12_only = false;
    Respond respond;
    Write write;     // called once the request, body included, has been read
    Write exchange;  // called right after the TLS handshake: reads and answers on its own
  };

  TestHub(const TestIdentity& identity, Options options)
      : options_(std::move(options)), ssl_(asio::ssl::context::tls_server), acceptor_(io_) {
    use_identity(ssl_, identity);
    if (options_.tls12_only) SSL_CTX_set_max_proto_version(ssl_.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_alpn_select_cb(ssl_.native_handle(), &TestHub::alpn, this);
    listen_on_loopback(acceptor_);
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestHub() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
  std::vector<http::request<http::string_body>> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> alpn_offers() const {
    std::lock_guard lock(mutex_);
    return alpn_;
  }
  int connections() const { return connections_; }

 private:
  static int alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                  unsigned int inlen, void* arg) {
    auto* self = static_cast<TestHub*>(arg);
    std::lock_guard lock(self->mutex_);
    for (unsigned i = 0; i < inlen;) {
      const unsigned n = in[i];
      self->alpn_.emplace_back(reinterpret_cast<const char*>(in + i + 1), n);
      if (i == 0) {
        *out = in + 1;
        *outlen = static_cast<unsigned char>(n);
      }
      i += n + 1;
    }
    return SSL_TLSEXT_ERR_OK;
  }

  asio::awaitable<void> accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      ++connections_;
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    if (options_.silent) {
      char byte;
      co_await socket.async_read_some(asio::buffer(&byte, 1), tuple);
      held_.push_back(std::make_shared<tcp::socket>(std::move(socket)));
      co_return;
    }
    TlsSocket stream(std::move(socket), ssl_);
    auto [hs] = co_await stream.async_handshake(asio::ssl::stream_base::server, tuple);
    if (hs) co_return;
    if (options_.exchange) {
      co_await options_.exchange(stream);
      co_return;
    }
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      auto [rec, rn] = co_await http::async_read(stream, buffer, request, tuple);
      if (rec) co_return;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      if (options_.write) {
        co_await options_.write(stream);
        co_return;
      }
      auto response = options_.respond(request);
      response.version(11);
      response.prepare_payload();
      auto [wec, wn] = co_await http::async_write(stream, response, tuple);
      if (wec || !request.keep_alive()) co_return;
    }
  }

  Options options_;
  asio::io_context io_;
  asio::ssl::context ssl_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<http::request<http::string_body>> requests_;
  std::vector<std::string> alpn_;
  std::vector<std::shared_ptr<tcp::socket>> held_;
  std::atomic<int> connections_{0};
};

// Reads what arrives on `socket` below its TLS layer, unread, until its peer closes the
// connection: the hub side of a connection the relay is expected to let go of.
inline asio::awaitable<void> drain_until_closed(TestHub::TlsSocket& socket) {
  char bytes[4096];
  for (;;) {
    auto [ec, n] = co_await socket.next_layer().async_read_some(
        asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

inline http::response<http::string_body> answer(unsigned status, std::string body,
                                                std::string content_type = "application/json") {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  if (!content_type.empty()) res.set(http::field::content_type, content_type);
  res.body() = std::move(body);
  return res;
}

// Runs one coroutine to its end on a fresh runtime and hands back its result.
template <class T>
T run(asio::awaitable<T> work) {
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
    if (e) std::rethrow_exception(e);
    result = std::move(value);
  });
  io.run();
  return std::move(*result);
}

}  // namespace kelpo::client::testing
