#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/command_error.hpp"

// Turning the hub address a person typed or picked into the socket address the link dials.
namespace kelpo::app::link {

using tcp = boost::asio::ip::tcp;

inline constexpr std::uint16_t kHubPort = 7420;

// An IP literal and a port ("192.168.1.20:7420", "[fe80::1%eth0]:7420"); no name is looked up.
// Fails with the syntax error's text.
std::expected<tcp::endpoint, std::string> parse_socket_address(std::string_view text);

// The usual text form of a socket address: IPv4 and port, or the IPv6 address (with its zone)
// in brackets and port. What the role record keeps and the device view shows.
std::string address_text(const tcp::endpoint& address);

// Trims Unicode white space, then: a socket address as it is; a bare IP address with port 7420;
// otherwise a host name ("name" gets ":7420", "name:port" is kept) looked up with the system's
// resolver, the first address it gives. Blocks the calling thread for the lookup, so callers run
// it on a task thread. Fails with `invalid_address` "Can't find <trimmed text>".
std::expected<tcp::endpoint, CommandError> resolve_address(std::string_view text);

}  // namespace kelpo::app::link
