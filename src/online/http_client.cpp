#include "online/http_client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <array>

#include "core/fault.hpp"
#include "online/addresses.hpp"
#include "online/resolve.hpp"

namespace kelpo::online {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

bool is_ip(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Name (or address) checking and SNI for one connection: the certificate must be the host's.
bool bind_peer_name(SSL* ssl, const std::string& host) {
  if (is_ip(host)) {
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  }
  return SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

// Hands the rest of the answer's body to `sink` in pieces; each read gets `limit` to arrive.
template <class Stream>
asio::awaitable<std::expected<void, std::string>> stream_body(
    Stream& stream, beast::flat_buffer& buffer, http::response_parser<http::string_body>& head,
    const std::function<bool(std::string_view)>& sink, std::chrono::milliseconds limit) {
  http::response_parser<http::buffer_body> parser(std::move(head));
  parser.body_limit(boost::none);
  std::array<char, 64 * 1024> piece;
  while (!parser.is_done()) {
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    beast::get_lowest_layer(stream).expires_after(limit);
    auto [error, n] = co_await http::async_read(stream, buffer, parser, kTuple);
    if (error == http::error::need_buffer) error = {};
    if (error == beast::error::timeout)
      co_return std::unexpected(std::string("the request timed out"));
    if (error) co_return std::unexpected("reading the answer's body: " + error.message());
    const std::size_t got = piece.size() - parser.get().body().size;
    if (got > 0 && !sink(std::string_view(piece.data(), got))) {
      co_return std::unexpected(std::string("the body was not taken"));
    }
  }
  co_return std::expected<void, std::string>();
}

template <class Stream>
asio::awaitable<std::expected<HttpAnswer, std::string>> talk(Stream& stream,
                                                             http::request<http::string_body>& req,
                                                             const HttpRequest& request,
                                                             const HttpOptions& options,
                                                             std::string path) {
  auto [write_error, written] = co_await http::async_write(stream, req, kTuple);
  if (write_error) co_return std::unexpected("sending the request: " + write_error.message());
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(64 * 1024);
  // A download's length is checked by its sink, not against the limit of what is held.
  if (request.body_sink) {
    parser.body_limit(boost::none);
  } else {
    parser.body_limit(options.body_limit);
  }
  if (req.method() == http::verb::head) parser.skip(true);
  auto [head_error, n] = co_await http::async_read_header(stream, buffer, parser, kTuple);
  if (head_error) co_return std::unexpected("reading the answer: " + head_error.message());
  HttpAnswer answer;
  answer.status = parser.get().result_int();
  answer.reason = reason_phrase(answer.status);
  answer.path = std::move(path);
  if (request.body_sink && answer.status / 100 == 2) {
    if (request.body_length) {
      const auto length = parser.content_length();
      if (!request.body_length(length ? std::optional<std::uint64_t>(*length) : std::nullopt)) {
        co_return std::unexpected(std::string("the body was not taken"));
      }
    }
    auto streamed = co_await stream_body(stream, buffer, parser, request.body_sink, options.limit);
    if (!streamed) co_return std::unexpected(streamed.error());
  } else if (request.read_body) {
    auto [body_error, m] = co_await http::async_read(stream, buffer, parser, kTuple);
    if (body_error) co_return std::unexpected("reading the answer's body: " + body_error.message());
    answer.body = std::move(parser.get().body());
  }
  co_return answer;
}

}  // namespace

std::string reason_phrase(unsigned status) {
  const auto known = http::int_to_status(status);
  if (known == http::status::unknown) return "<unknown status code>";
  return std::string(http::obsolete_reason(known));
}

HttpClient::HttpClient(HttpOptions options)
    : options_(std::move(options)),
      tls_(std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client)) {
  boost::system::error_code ec;
  tls_->set_verify_mode(asio::ssl::verify_peer, ec);
  if (!ec) tls_->set_default_verify_paths(ec);
  if (!ec && !options_.extra_trust_pem.empty()) {
    tls_->add_certificate_authority(asio::buffer(options_.extra_trust_pem), ec);
  }
  if (!ec) SSL_CTX_set_min_proto_version(tls_->native_handle(), TLS1_2_VERSION);
  if (ec) throw core::Fault("HTTP client builds");
}

asio::awaitable<std::expected<HttpAnswer, std::string>> HttpClient::exchange(
    HttpRequest request) const {
  auto address = parse_service_address(request.url, true, request.bearer.has_value());
  if (!address) co_return std::unexpected(address.error());
  const auto deadline = std::chrono::steady_clock::now() + options_.limit;
  auto executor = co_await asio::this_coro::executor;

  // The lookup counts against the request's limit.
  auto endpoints = co_await resolve_within(address->host, address->port, deadline);
  if (!endpoints && endpoints.error().timed_out) {
    co_return std::unexpected(std::string("the request timed out"));
  }
  if (!endpoints) {
    co_return std::unexpected("looking up " + address->host + ": " + endpoints.error().message);
  }

  http::request<http::string_body> req;
  req.method(request.method);
  req.target(address->target);
  req.version(11);
  const bool default_port = address->port == (address->tls ? 443 : 80);
  const bool v6 = address->host.find(':') != std::string::npos;
  std::string host_header = v6 ? "[" + address->host + "]" : address->host;
  if (!default_port) host_header += ":" + std::to_string(address->port);
  req.set(http::field::host, host_header);
  req.set(http::field::user_agent, options_.user_agent);
  req.set(http::field::accept, "application/json");
  if (request.bearer) req.set(http::field::authorization, "Bearer " + *request.bearer);
  if (!request.content_type.empty()) req.set(http::field::content_type, request.content_type);
  req.body() = std::move(request.body);
  req.prepare_payload();

  beast::tcp_stream tcp_stream(executor);
  tcp_stream.expires_at(deadline);
  auto [connect_error, endpoint] = co_await tcp_stream.async_connect(*endpoints, kTuple);
  if (connect_error) {
    if (connect_error == beast::error::timeout) {
      co_return std::unexpected(std::string("the request timed out"));
    }
    co_return std::unexpected("connecting to " + address->host + ": " + connect_error.message());
  }
  const auto timed_out = [](std::expected<HttpAnswer, std::string> result, bool late) {
    if (!result && late)
      return std::expected<HttpAnswer, std::string>(
          std::unexpected(std::string("the request timed out")));
    return result;
  };
  if (!address->tls) {
    auto result = co_await talk(tcp_stream, req, request, options_,
                                address->target.substr(0, address->target.find('?')));
    co_return timed_out(std::move(result), std::chrono::steady_clock::now() >= deadline);
  }
  beast::ssl_stream<beast::tcp_stream> stream(std::move(tcp_stream), *tls_);
  if (!bind_peer_name(stream.native_handle(), address->host)) {
    co_return std::unexpected(std::string("TLS: the host name cannot be checked"));
  }
  auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::client, kTuple);
  if (handshake_error) {
    if (handshake_error == beast::error::timeout) {
      co_return std::unexpected(std::string("the request timed out"));
    }
    co_return std::unexpected("TLS: " + handshake_error.message());
  }
  auto result = co_await talk(stream, req, request, options_,
                              address->target.substr(0, address->target.find('?')));
  co_return timed_out(std::move(result), std::chrono::steady_clock::now() >= deadline);
}

}  // namespace kelpo::online
