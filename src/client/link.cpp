#include "client/link.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <sstream>

#include "core/json/writer.hpp"
#include "core/text.hpp"

namespace kelpo::client::link {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Beast's parse errors share one category with its end-of-stream and partial-message errors;
// only the first are bytes that are not an HTTP answer, the rest a connection that ended.
bool is_unreadable_answer(const boost::system::error_code& ec) {
  static const auto& http_errors = http::make_error_code(http::error::bad_version).category();
  return ec.category() == http_errors && ec != http::error::end_of_stream &&
         ec != http::error::partial_message && ec != http::error::need_buffer;
}

std::string address_text(const tcp::endpoint& address) {
  std::ostringstream out;
  out << address;  // dotted IPv4, or bracketed IPv6, then ":" and the port
  return out.str();
}

std::string certificate_fingerprint(const SSL* ssl) {
  X509* cert = SSL_get0_peer_certificate(ssl);
  if (cert == nullptr) return {};
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  if (length <= 0) return {};
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return pin::fingerprint(bytes);
}

}  // namespace

LinkError LinkError::unreachable(tcp::endpoint address) {
  LinkError e;
  e.kind = Kind::unreachable;
  e.address = address;
  return e;
}

LinkError LinkError::certificate_changed() {
  LinkError e;
  e.kind = Kind::certificate_changed;
  return e;
}

LinkError LinkError::rejected(std::string code, std::string message, std::uint16_t status) {
  LinkError e;
  e.kind = Kind::rejected;
  e.code = std::move(code);
  e.message = std::move(message);
  e.status = status;
  return e;
}

LinkError LinkError::protocol(std::string detail, bool unreadable) {
  LinkError e;
  e.kind = Kind::protocol;
  e.detail = std::move(detail);
  e.unreadable = unreadable;
  return e;
}

std::string LinkError::text() const {
  switch (kind) {
    case Kind::unreachable:
      return "can't reach the main POS at " + address_text(address);
    case Kind::certificate_changed:
      return "the main POS presented a different certificate";
    case Kind::rejected:
      return "the main POS answered " + std::to_string(status) + ": " + message;
    case Kind::protocol:
      return "unexpected answer from the main POS: " + detail;
  }
  return {};
}

asio::awaitable<std::expected<Connection, LinkError>> connect(tcp::endpoint address,
                                                              pin::SharedConfig config,
                                                              Deadlines deadlines) {
  auto executor = co_await asio::this_coro::executor;
  auto stream = std::make_unique<TlsStream>(executor, config->context());
  auto& tcp_layer = beast::get_lowest_layer(*stream);
  tcp_layer.expires_after(deadlines.connect);
  auto [connect_error] = co_await tcp_layer.async_connect(address, kTuple);
  if (connect_error) co_return std::unexpected(LinkError::unreachable(address));
  boost::system::error_code ignored;
  tcp_layer.socket().set_option(tcp::no_delay(true), ignored);

  SSL* ssl = stream->native_handle();
  SSL_set_tlsext_host_name(ssl, std::string(kServerName).c_str());
  std::string refusal;
  pin::ClientConfig::note_refusals(ssl, &refusal);
  tcp_layer.expires_after(deadlines.handshake);
  auto [handshake_error] = co_await stream->async_handshake(asio::ssl::stream_base::client, kTuple);
  pin::ClientConfig::note_refusals(ssl, nullptr);
  if (handshake_error) {
    if (handshake_error == beast::error::timeout) {
      co_return std::unexpected(LinkError::unreachable(address));
    }
    const std::string description = refusal.empty() ? handshake_error.message() : refusal;
    if (description.find("certificate") != std::string::npos) {
      co_return std::unexpected(LinkError::certificate_changed());
    }
    co_return std::unexpected(LinkError::unreachable(address));
  }
  tcp_layer.expires_never();
  Connection connection{std::move(stream), certificate_fingerprint(ssl)};
  co_return connection;
}

Response::Response(Connection connection, std::chrono::milliseconds body_idle)
    : connection_(std::move(connection)), body_idle_(body_idle) {
  fresh_parser();
}

void Response::fresh_parser() {
  parser_.emplace();
  // The answer's body streams through with no limit on its size; only its head is bounded
  // (Beast's default 8 KiB is too small for some answers' headers).
  parser_->header_limit(64 * 1024);
  parser_->body_limit(boost::none);
  if (skip_body_) parser_->skip(true);
}

void Response::skip_body() {
  skip_body_ = true;
  parser_->skip(true);
}

asio::awaitable<std::expected<void, LinkError>> Response::read_final_head() {
  // A parser reads one message, and an interim answer is a whole message without a body, so
  // each head after one takes a parser of its own.
  for (int interim = 0;; ++interim) {
    auto [ec, n] = co_await http::async_read_header(*connection_.stream, buffer_, *parser_, kTuple);
    if (ec == beast::error::timeout)
      co_return std::unexpected(LinkError::protocol("no answer in time"));
    if (ec) co_return std::unexpected(LinkError::protocol(ec.message(), is_unreadable_answer(ec)));
    if (parser_->get().result_int() >= 200) co_return std::expected<void, LinkError>{};
    if (interim == kMaxInterimAnswers) {
      co_return std::unexpected(LinkError::protocol("too many interim answers", true));
    }
    fresh_parser();
  }
}

// How much room an answer's body is read into at a time.
constexpr std::size_t kAnswerReadBytes = 65536;

asio::awaitable<std::expected<std::size_t, std::string>> Response::read_some(char* buffer,
                                                                             std::size_t size) {
  if (parser_->is_done()) co_return 0;
  parser_->get().body().data = buffer;
  parser_->get().body().size = size;
  // Each read takes what room `buffer_` has (512 bytes at least), and after a head it has little:
  // without room made first, a large answer would come in thousands of small reads.
  buffer_.reserve(kAnswerReadBytes);
  auto& tcp_layer = beast::get_lowest_layer(*connection_.stream);
  tcp_layer.expires_after(body_idle_);
  auto [ec, n] = co_await http::async_read_some(*connection_.stream, buffer_, *parser_, kTuple);
  tcp_layer.expires_never();
  if (ec == http::error::need_buffer) ec = {};
  if (ec == beast::error::timeout) co_return std::unexpected("no data in time");
  if (ec) co_return std::unexpected(ec.message());
  co_return size - parser_->get().body().size;
}

asio::awaitable<std::expected<std::string, std::string>> Response::read_all() {
  std::string body;
  char chunk[16384];
  while (!parser_->is_done()) {
    auto got = co_await read_some(chunk, sizeof chunk);
    if (!got) co_return std::unexpected(got.error());
    body.append(chunk, *got);
  }
  co_return body;
}

namespace {

// Writes the request and then waits until it is cancelled: beside the read of the answer's head,
// whose arrival (or failure) is what ends it. `written` holds how the writing ended.
asio::awaitable<void> write_then_hold(TlsStream& stream, Request& request,
                                      boost::system::error_code& written) {
  auto [ec, n] = co_await http::async_write(stream, request, kTuple);
  written = ec;
  if (ec == asio::error::operation_aborted) co_return;
  asio::steady_timer hold(co_await asio::this_coro::executor,
                          asio::steady_timer::time_point::max());
  co_await hold.async_wait(kTuple);
}

}  // namespace

asio::awaitable<std::expected<std::unique_ptr<Response>, LinkError>> send(tcp::endpoint address,
                                                                          pin::SharedConfig config,
                                                                          Request& request,
                                                                          Deadlines deadlines) {
  auto connected = co_await connect(address, std::move(config), deadlines);
  if (!connected) co_return std::unexpected(connected.error());
  auto response = std::make_unique<Response>(std::move(*connected), deadlines.answer_body_idle);
  request.prepare_payload();
  if (request.method() == http::verb::head) response->skip_body();
  // Only the framing is the HTTP layer's: a length for a body, nothing for a bodiless GET.
  auto& stream = response->stream();
  auto& tcp_layer = beast::get_lowest_layer(stream);
  // One bound for sending and for the head: a hub that stops reading a large body is as silent
  // as one that never answers.
  tcp_layer.expires_after(deadlines.answer_head);
  // The head is read while the body is still being written: a hub that refuses a body from its
  // head answers at once and then reads only a little more of it, or none, before it closes, and
  // a close with the body unread resets the connection, which may throw away an answer that has
  // arrived but was not read yet. Once the head has come, the rest of the body is not sent.
  boost::system::error_code write_error;
  std::optional<std::expected<void, LinkError>> head;
  {
    using namespace asio::experimental::awaitable_operators;
    auto writing = write_then_hold(stream, request, write_error);
    auto reading = response->read_final_head();
    auto ended = co_await (std::move(writing) || std::move(reading));
    if (ended.index() == 1) head = std::move(std::get<1>(ended));
  }
  // A timeout has closed the connection, so nothing more is to be read.
  if (write_error == beast::error::timeout) {
    co_return std::unexpected(LinkError::protocol("no answer in time"));
  }
  if (!head) co_return std::unexpected(LinkError::protocol(write_error.message()));
  if (!*head) {
    // A write that failed says why the head never came (the hub closed), unless the head's
    // bytes themselves were not HTTP.
    if (write_error && write_error != asio::error::operation_aborted && !head->error().unreadable &&
        head->error().detail != "no answer in time") {
      co_return std::unexpected(LinkError::protocol(write_error.message()));
    }
    co_return std::unexpected(std::move(head->error()));
  }
  // From here each read of the body has its own bound (`read_some`).
  tcp_layer.expires_never();
  co_return response;
}

Request request(std::string_view method, std::string_view path,
                const std::optional<core::json::Json>& body) {
  Request r;
  r.method_string(method);
  r.target(std::string("/api/v1") + std::string(path));
  r.version(11);
  r.set(http::field::host, kServerName);
  if (body) {
    r.set(http::field::content_type, "application/json");
    r.body() = core::json::to_compact(*body);
  }
  r.prepare_payload();
  return r;
}

namespace detail {

LinkError rejection(unsigned status, std::string_view body) {
  std::string code;
  std::string message;
  if (auto parsed = core::json::parse(body)) {
    if (const auto* error = parsed->find("error"); error != nullptr && error->is_object()) {
      if (const auto* c = error->find("code"); c != nullptr && c->is_string())
        code = c->as_string();
      if (const auto* m = error->find("message"); m != nullptr && m->is_string()) {
        message = m->as_string();
      }
    }
  }
  return LinkError::rejected(std::move(code), std::move(message),
                             static_cast<std::uint16_t>(status));
}

}  // namespace detail

namespace {

template <class T>
asio::awaitable<std::expected<std::pair<T, std::string>, LinkError>> exchange(
    tcp::endpoint address, pin::SharedConfig config, Request r, Deadlines deadlines) {
  auto sent = co_await send(address, std::move(config), r, deadlines);
  if (!sent) co_return std::unexpected(sent.error());
  auto& response = **sent;
  auto body = co_await response.read_all();
  if (!body) co_return std::unexpected(LinkError::protocol(body.error()));
  auto record = decode_answer<T>(response.status(), *body);
  if (!record) co_return std::unexpected(record.error());
  co_return std::pair<T, std::string>(std::move(*record), response.fingerprint());
}

}  // namespace

asio::awaitable<std::expected<Probe, LinkError>> probe(tcp::endpoint address,
                                                       std::optional<std::string> pin,
                                                       Deadlines deadlines) {
  pin::SharedConfig config;
  if (pin) {
    auto pinned = pin::pinned_client_config(*pin);
    if (!pinned) co_return std::unexpected(LinkError::protocol(pinned.error()));
    config = std::move(*pinned);
  } else {
    config = pin::recording_client_config().config;
  }
  auto answer = co_await exchange<Health>(address, config, request("GET", "/health"), deadlines);
  if (!answer) co_return std::unexpected(answer.error());
  auto& [health, seen] = *answer;
  if (seen.empty()) co_return std::unexpected(LinkError::protocol("no certificate fingerprint"));
  if (health.api < 0 || health.api > std::int64_t{0xFFFFFFFF}) {
    co_return std::unexpected(LinkError::protocol("api: number out of range"));
  }
  if (health.fingerprint && core::text::ascii_lower(*health.fingerprint) != seen) {
    co_return std::unexpected(LinkError::protocol(
        "the certificate seen in the handshake (" + seen.substr(0, 16) +
        ") is not the one the main POS reports (" + health.fingerprint->substr(0, 16) + ")"));
  }
  if (pin) {
    const std::string lowered = core::text::ascii_lower(*pin);
    if (seen.compare(0, lowered.size(), lowered) != 0 || seen.size() < lowered.size()) {
      co_return std::unexpected(LinkError::certificate_changed());
    }
  }
  co_return Probe{std::move(health.hub_id), std::move(health.name), std::move(seen),
                  static_cast<std::uint32_t>(health.api)};
}

asio::awaitable<std::expected<Paired, LinkError>> pair(tcp::endpoint address,
                                                       std::string fingerprint, std::string code,
                                                       std::string name, std::string kind,
                                                       Deadlines deadlines) {
  auto config = pin::pinned_client_config(fingerprint);
  if (!config) co_return std::unexpected(LinkError::protocol(config.error()));
  auto body = core::json::Json::object();
  body["code"] = std::move(code);
  body["kind"] = std::move(kind);
  body["name"] = std::move(name);
  auto answer = co_await exchange<Paired>(address, std::move(*config),
                                          request("POST", "/pair", body), deadlines);
  if (!answer) co_return std::unexpected(answer.error());
  co_return std::move(answer->first);
}

}  // namespace kelpo::client::link
