#include "support/api_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <stdexcept>

namespace kelpo::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct ApiClient::Impl {
  asio::io_context io;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  std::uint16_t port = 0;
  std::string token;

  void connect() {
    stream.emplace(io);
    stream->connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    stream->socket().set_option(asio::ip::tcp::no_delay(true));
    buffer.clear();
  }
};

ApiClient::ApiClient(std::uint16_t port, std::string token) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  impl_->token = std::move(token);
  impl_->connect();
}

ApiClient::~ApiClient() = default;

ApiAnswer ApiClient::call(std::string_view method, const std::string& target,
                          const std::string& body, const ApiHeaders& headers) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (!impl_->stream) impl_->connect();
      http::request<http::string_body> request(http::string_to_verb(method), "/api/v1" + target,
                                               11);
      request.set(http::field::host, "127.0.0.1");
      request.set(http::field::authorization, "Bearer " + impl_->token);
      for (const auto& [name, value] : headers) request.set(name, value);
      if (!body.empty()) {
        request.set(http::field::content_type, "application/json");
        request.body() = body;
      }
      request.prepare_payload();
      http::write(*impl_->stream, request);
      http::response<http::string_body> response;
      http::read(*impl_->stream, impl_->buffer, response);
      if (!response.keep_alive()) impl_->stream.reset();
      return {static_cast<int>(response.result_int()), std::move(response.body())};
    } catch (const std::exception& e) {
      impl_->stream.reset();
      if (attempt == 1) throw std::runtime_error(std::string("API call failed: ") + e.what());
    }
  }
}

}  // namespace kelpo::bench
