#include "support/patch_staff.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <fstream>

namespace kelpo::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

std::string body_for(long n) {
  return std::string(R"({"name":"Bench Cashier )") + std::to_string(n) + R"(","role":")" +
         (n % 2 == 0 ? "cashier" : "waiter") + "\"}";
}

}  // namespace

std::filesystem::path write_patch_script(const std::filesystem::path& folder,
                                         const std::string& member_id) {
  const auto path = folder / "patch_staff.lua";
  std::ofstream out(path);
  out << "wrk.method = \"PATCH\"\n"
         "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
         "local n = 0\n"
         "request = function()\n"
         "  n = n + 1\n"
         "  local role = (n % 2 == 0) and \"cashier\" or \"waiter\"\n"
         "  local body = '{\"name\":\"Bench Cashier ' .. n .. '\",\"role\":\"' .. role .. '\"}'\n"
         "  return wrk.format(nil, \"/api/v1/staff/"
      << member_id
      << "\", nil, body)\n"
         "end\n";
  return path;
}

struct PatchClient::Impl {
  asio::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
  std::string token;
  std::string session;
  std::string target;
};

PatchClient::PatchClient(std::uint16_t port, std::string token, std::string session,
                         std::string member_id)
    : impl_(std::make_unique<Impl>()) {
  impl_->stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  impl_->stream.socket().set_option(asio::ip::tcp::no_delay(true));
  impl_->token = std::move(token);
  impl_->session = std::move(session);
  impl_->target = "/api/v1/staff/" + member_id;
}

PatchClient::~PatchClient() = default;

int PatchClient::patch(long n) {
  http::request<http::string_body> request{http::verb::patch, impl_->target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::authorization, "Bearer " + impl_->token);
  request.set("X-Staff-Session", impl_->session);
  request.set(http::field::content_type, "application/json");
  request.body() = body_for(n);
  request.prepare_payload();
  http::write(impl_->stream, request);
  http::response<http::string_body> response;
  http::read(impl_->stream, impl_->buffer, response);
  return static_cast<int>(response.result_int());
}

}  // namespace kelpo::bench
