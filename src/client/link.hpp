#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/pin.hpp"
#include "client/records.hpp"
#include "core/json/value.hpp"

// The terminal's client side of a hub: each call opens its own TCP connection and TLS handshake
// (server name `kelpo-hub`, the given pinned or recording configuration), speaks HTTP/1.1 once
// and hands the answer back. Nothing is kept between calls: no pool, no retry, no redirect.
// Every operation is an Asio coroutine; none blocks a thread.
namespace kelpo::client::link {

using tcp = boost::asio::ip::tcp;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using Request = boost::beast::http::request<boost::beast::http::string_body>;

inline constexpr std::string_view kServerName = "kelpo-hub";

// The failure of every call to a hub.
struct LinkError {
  enum class Kind { unreachable, certificate_changed, rejected, protocol };
  Kind kind = Kind::protocol;
  tcp::endpoint address;     // unreachable: where the hub was looked for
  std::string code;          // rejected: the hub's error code (empty when it gave none)
  std::string message;       // rejected: the hub's error message
  std::uint16_t status = 0;  // rejected: the answer's status
  std::string detail;        // protocol: what went wrong
  // protocol: the hub's bytes were not an HTTP answer this link reads (too many interim
  // answers, a head over its bound, not HTTP at all), rather than an answer that never came or
  // broke off.
  bool unreadable = false;

  static LinkError unreachable(tcp::endpoint address);
  static LinkError certificate_changed();
  static LinkError rejected(std::string code, std::string message, std::uint16_t status);
  static LinkError protocol(std::string detail, bool unreadable = false);

  // "can't reach the main POS at 10.0.0.5:7420", "the main POS presented a different
  // certificate", "the main POS answered 403: …", "unexpected answer from the main POS: …".
  std::string text() const;
};

// How long opening the TCP connection and running the TLS handshake may each take, how long
// the head of an answer may take once the request goes out (its sending included), and how long
// its body may then go without a byte arriving: a hub that takes the connection, or starts an
// answer, and then says nothing must not hold the caller for ever. A long answer that keeps
// coming is never cut.
struct Deadlines {
  std::chrono::milliseconds connect{4000};
  std::chrono::milliseconds handshake{4000};
  std::chrono::milliseconds answer_head{30000};
  std::chrono::milliseconds answer_body_idle{30000};
};

// Interim answers (1xx) a hub may send before its final one; more is a broken exchange.
inline constexpr int kMaxInterimAnswers = 16;

// An open TLS stream to the hub, and the fingerprint of the certificate this very handshake saw.
struct Connection {
  std::unique_ptr<TlsStream> stream;
  std::string fingerprint;
};

// TCP (TCP_NODELAY on) then TLS with the server name `kelpo-hub`. A failed or late connection,
// or a late handshake, is `unreachable`; a failed handshake whose description contains
// "certificate" is `certificate_changed`, any other failed handshake `unreachable`.
boost::asio::awaitable<std::expected<Connection, LinkError>> connect(tcp::endpoint address,
                                                                     pin::SharedConfig config,
                                                                     Deadlines deadlines = {});

// The hub's answer with its head read; the body is still on the connection, which is the
// answer's own and ends with it. Each read of the body waits at most `body_idle` for its bytes.
class Response {
 public:
  Response(Connection connection, std::chrono::milliseconds body_idle);
  const boost::beast::http::response_header<>& head() const { return parser_->get(); }
  unsigned status() const { return parser_->get().result_int(); }
  const std::string& fingerprint() const { return connection_.fingerprint; }
  bool body_done() const { return parser_->is_done(); }
  TlsStream& stream() { return *connection_.stream; }
  // An answer to HEAD carries no body whatever its length says.
  void skip_body();
  // Reads the next piece of the body into `buffer` (at most `size` bytes); 0 when it is done,
  // and possibly 0 before that when what arrived was only framing (a chunk's size line). Fails
  // with "no data in time" when nothing arrived within the body's idle bound.
  boost::asio::awaitable<std::expected<std::size_t, std::string>> read_some(char* buffer,
                                                                            std::size_t size);
  // Reads the rest of the body, with no limit of its own.
  boost::asio::awaitable<std::expected<std::string, std::string>> read_all();

  // Used by `send`: reads heads until the final one, passing over at most
  // `kMaxInterimAnswers` interim ones. `skip_body` carries over to the final head's parser.
  // Fails with `protocol`: "no answer in time" past the stream's bound, `unreadable` for bytes
  // that are not such an answer.
  boost::asio::awaitable<std::expected<void, LinkError>> read_final_head();

 private:
  void fresh_parser();

  Connection connection_;
  std::chrono::milliseconds body_idle_;
  boost::beast::flat_buffer buffer_;
  bool skip_body_ = false;
  std::optional<boost::beast::http::response_parser<boost::beast::http::buffer_body>> parser_;
};

// Connects, sends the request unchanged (the HTTP layer adds only its framing) and waits for
// the final head of the answer, interim answers passed over, within `deadlines.answer_head`;
// the body's reads are then bounded by `deadlines.answer_body_idle` each. The head is read while
// the body is written: a hub that answers before it has taken the whole body (a 413, say) has
// its answer returned as soon as its head comes, and the rest of the body is not sent. An
// exchange that breaks off, is not HTTP, sends too many interim answers or no head in time is
// `protocol` (`unreadable` for the hub's bytes that are not an answer). `request` is the
// caller's, framed in place, and must outlive the await: a large body is never copied, and is
// there to be sent again at another address.
boost::asio::awaitable<std::expected<std::unique_ptr<Response>, LinkError>> send(
    tcp::endpoint address, pin::SharedConfig config, Request& request, Deadlines deadlines = {});

// "/api/v1" + path, `host: kelpo-hub`, and with a body its compact JSON (members in ascending
// key order) as application/json.
Request request(std::string_view method, std::string_view path,
                const std::optional<core::json::Json>& body = std::nullopt);

// A 2xx body read as the record, else `rejected` with the hub's error code and message (empty
// when the body is not the hub's error body).
template <class T>
std::expected<T, LinkError> decode_answer(unsigned status, std::string_view body);

// The result of checking a candidate hub before pairing.
struct Probe {
  std::string hub_id;
  std::optional<std::string> name;
  std::string fingerprint;  // of the certificate this handshake saw
  std::uint32_t api = 0;
};

// GET /health. With a pin the handshake must match it; without, any certificate is accepted and
// reported. The fingerprint reported is always the one seen in the handshake: a health answer
// that claims another one fails with `protocol` naming both, since the two can only differ when
// something between the terminal and the hub answers in the hub's name.
boost::asio::awaitable<std::expected<Probe, LinkError>> probe(tcp::endpoint address,
                                                              std::optional<std::string> pin,
                                                              Deadlines deadlines = {});

// POST /pair with {code, kind, name}, pinned to `fingerprint`.
boost::asio::awaitable<std::expected<Paired, LinkError>> pair(tcp::endpoint address,
                                                              std::string fingerprint,
                                                              std::string code, std::string name,
                                                              std::string kind,
                                                              Deadlines deadlines = {});

}  // namespace kelpo::client::link

#include "client/link_decode.hpp"
