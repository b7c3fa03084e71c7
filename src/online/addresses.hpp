#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/online/cloud_records.hpp"

// The addresses the online link talks to, checked before anything is sent: the service's base
// address (the bearer token goes there), the live channel's socket address built from the
// stored link, and the ids placed in request paths. Pure functions; any thread.
namespace kelpo::online {

// The base address with every trailing "/" removed.
std::string trim_base(std::string_view base);

// The parts of a usable service address.
struct ServiceAddress {
  bool tls = true;
  std::string host;  // as the TLS server name and the host header (IPv6 without brackets)
  std::uint16_t port = 443;
  std::string path;    // the address's own path, no trailing "/" ("" for none)
  std::string target;  // the path and query as sent in a request ("/" when both are empty)
};

// Reads an absolute http(s) address. Only "https" is accepted, except "http" to a loopback host
// (127.0.0.0/8, ::1, "localhost"), where nothing crosses the network; the refusal's sentence
// names the hub token when `carries_token` (the call would send it), and the encrypted-only rule
// otherwise. User information and a fragment are refused, and a query unless `allow_query` (a
// request address, not a base). Fails with a sentence.
std::expected<ServiceAddress, std::string> parse_service_address(std::string_view url,
                                                                 bool allow_query = false,
                                                                 bool carries_token = true);

// Whether the text is a loopback host name or literal.
bool is_loopback_host(std::string_view host);

// Whether the text is a DNS host name (labels of letters, digits and inner hyphens, 1 to 63
// characters each, 253 at most in all) or an IPv4 or IPv6 literal (IPv6 without brackets).
bool is_host(std::string_view host);

// Every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") as %XX, so that an
// id can never add a path segment, a query or a fragment.
std::string path_segment(std::string_view text);

// Where the live channel connects.
struct SocketAddress {
  bool tls = true;
  std::string host;  // checked by is_host (IPv6 without brackets)
  std::uint16_t port = 0;
  std::string target;  // "/app/{key}?protocol=7&client=kelpo-hub&version=0.1.4", key encoded
  std::string url;     // the whole address, for log lines
};

// The socket address of the link's channel server. "https" and "wss" in any letter case give
// wss. "http" and "ws" give plain ws only when `allow_cleartext` (a developer switch for tests);
// any other scheme, an unusable host and port 0 are refused, with a sentence.
std::expected<SocketAddress, std::string> socket_address(const core::online::Reverb& reverb,
                                                         bool allow_cleartext);

}  // namespace kelpo::online
