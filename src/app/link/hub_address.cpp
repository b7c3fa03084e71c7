#include "app/link/hub_address.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <sstream>

#include "core/text.hpp"

namespace kelpo::app::link {

namespace asio = boost::asio;

std::expected<tcp::endpoint, std::string> parse_socket_address(std::string_view text) {
  constexpr const char* kSyntax = "invalid socket address syntax";
  std::string_view host;
  std::string_view port;
  const bool bracketed = text.starts_with("[");
  if (bracketed) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::unexpected(std::string(kSyntax));
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    // A second colon means a bare IPv6 address, which has no port.
    if (colon == std::string_view::npos || text.find(':') != colon) {
      return std::unexpected(std::string(kSyntax));
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos) {
    return std::unexpected(std::string(kSyntax));
  }
  const unsigned long number = std::stoul(std::string(port));
  if (number > 65535) return std::unexpected(std::string(kSyntax));
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  if (ec || bracketed != address.is_v6()) return std::unexpected(std::string(kSyntax));
  return tcp::endpoint(address, static_cast<std::uint16_t>(number));
}

std::string address_text(const tcp::endpoint& address) {
  const auto ip = address.address();
  const std::string port = std::to_string(address.port());
  return ip.is_v6() ? "[" + ip.to_string() + "]:" + port : ip.to_string() + ":" + port;
}

std::expected<tcp::endpoint, CommandError> resolve_address(std::string_view text) {
  const std::string trimmed(core::text::trim(text));
  if (auto socket = parse_socket_address(trimmed)) return *socket;
  boost::system::error_code ec;
  const auto bare = asio::ip::make_address(trimmed, ec);
  if (!ec) return tcp::endpoint(bare, kHubPort);

  const auto not_found = [&] {
    return std::unexpected(CommandError::make("invalid_address", "Can't find " + trimmed));
  };
  std::string host = trimmed;
  std::string port = std::to_string(kHubPort);
  if (const auto colon = trimmed.rfind(':'); colon != std::string::npos) {
    host = trimmed.substr(0, colon);
    port = trimmed.substr(colon + 1);
  }
  // The resolver would take a port past 65535 modulo 65536 and a service name for a port.
  if (host.empty() || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
    return not_found();
  }
  asio::io_context io;
  tcp::resolver resolver(io);
  const auto results = resolver.resolve(host, port, tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) return not_found();
  return results.begin()->endpoint();
}

}  // namespace kelpo::app::link
