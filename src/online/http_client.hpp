#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The one HTTP client of the online link: HTTPS with the system's certificate verification (or
// plain HTTP to a loopback service), user agent "kelpo/0.1.4", every request limited as a whole
// (connect, send, the answer's head and the body where it is read) to one deadline. Each request
// opens its own connection; no redirect is followed (a 3xx is an answer like any other, so the
// bearer token never goes where the service points). Shared by every task of the link; `exchange`
// may run on any number of coroutines at once, on any executor.
namespace kelpo::online {

struct HttpOptions {
  std::string user_agent = "kelpo/0.1.4";
  std::chrono::milliseconds limit{15000};
  // PEM certificates trusted besides the system's roots (tests run their own authority).
  std::string extra_trust_pem;
  // Developer switch: lets the live channel speak plain ws. Never set in production.
  bool allow_cleartext_channel = false;
  // The most of an answer body read into memory.
  std::size_t body_limit = 8 * 1024 * 1024;
};

struct HttpRequest {
  boost::beast::http::verb method = boost::beast::http::verb::get;
  std::string url;  // absolute; checked by parse_service_address
  std::string body;
  std::string content_type;           // set with a body
  std::optional<std::string> bearer;  // Authorization: Bearer …
  bool read_body = false;             // read the answer's body (its JSON is wanted)
  // Takes the body piece by piece instead of `HttpAnswer::body`, with no body limit of its own
  // (a download); answering false stops the read with that failure. Called only for a 2xx.
  std::function<bool(std::string_view piece)> body_sink;
  // Told the body's announced length (none when chunked) before the first piece; answering
  // false stops before the body is read, with that failure.
  std::function<bool(std::optional<std::uint64_t> length)> body_length;
};

struct HttpAnswer {
  unsigned status = 0;
  std::string reason;  // the standard phrase, "<unknown status code>" when the status has none
  std::string path;    // the path of the address that answered (no scheme, host or query)
  std::string body;    // read only when the request asked for it
};

class HttpClient {
 public:
  // Builds the TLS configuration; a failure is fatal (core::Fault "HTTP client builds").
  explicit HttpClient(HttpOptions options = {});

  // One request and its answer. A transport failure (unusable address, no connection, TLS,
  // the deadline) is its description. With `body_sink` the deadline is the one of the head:
  // the body then runs as long as it keeps arriving (each read within the limit).
  boost::asio::awaitable<std::expected<HttpAnswer, std::string>> exchange(
      HttpRequest request) const;

  // The verified TLS configuration, shared with the live channel.
  boost::asio::ssl::context& tls() const { return *tls_; }
  const HttpOptions& options() const { return options_; }

 private:
  HttpOptions options_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
};

using SharedHttp = std::shared_ptr<const HttpClient>;

// "OK", "Service Unavailable", … or "<unknown status code>".
std::string reason_phrase(unsigned status);

}  // namespace kelpo::online
