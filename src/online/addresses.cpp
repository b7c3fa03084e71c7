#include "online/addresses.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include <cctype>
#include <charconv>

namespace kelpo::online {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_ip_literal(std::string_view host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(host), ec);
  return !ec;
}

bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string trim_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

bool is_loopback_host(std::string_view host) {
  if (lower(host) == "localhost") return true;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

bool is_host(std::string_view host) {
  if (host.empty()) return false;
  if (is_ip_literal(host)) return true;
  if (host.size() > 253) return false;
  std::string_view rest = host;
  if (rest.back() == '.') rest.remove_suffix(1);  // a fully qualified name
  while (true) {
    const auto dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (unsigned char c : label) {
      if (!std::isalnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

std::string path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  // "." and ".." are path steps, not names.
  if (out == "." || out == "..") {
    std::string dots;
    for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

std::expected<ServiceAddress, std::string> parse_service_address(std::string_view url,
                                                                 bool allow_query,
                                                                 bool carries_token) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::unexpected("the address " + std::string(url) + " is not usable");
  const auto& u = *parsed;
  ServiceAddress out;
  const std::string scheme = lower(u.scheme());
  if (scheme != "https" && scheme != "http") {
    return std::unexpected("the address " + std::string(url) + " is neither https nor http");
  }
  out.tls = scheme == "https";
  if (u.has_userinfo() || (u.has_query() && !allow_query) || u.has_fragment()) {
    return std::unexpected("the address " + std::string(url) +
                           " carries a user, a query or a fragment");
  }
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4:
      out.host = u.host_ipv4_address().to_string();
      break;
    case boost::urls::host_type::ipv6:
      out.host = u.host_ipv6_address().to_string();
      break;
    case boost::urls::host_type::name:
      out.host = u.host_name();
      break;
    default:
      return std::unexpected("the address " + std::string(url) + " names no usable host");
  }
  if (!is_host(out.host)) {
    return std::unexpected("the address " + std::string(url) + " names no usable host");
  }
  out.port = out.tls ? 443 : 80;
  if (u.has_port()) {
    const std::string_view text = u.port();
    std::uint32_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || port == 0 ||
        port > 65535) {
      return std::unexpected("the address " + std::string(url) + " has no usable port");
    }
    out.port = static_cast<std::uint16_t>(port);
  }
  if (!out.tls && !is_loopback_host(out.host)) {
    return std::unexpected("the address " + std::string(url) + " is not https; " +
                           (carries_token ? "the hub token only travels encrypted"
                                          : "the hub calls the service only encrypted"));
  }
  out.path = trim_base(std::string_view(u.encoded_path()));
  out.target = std::string(u.encoded_path());
  if (out.target.empty()) out.target = "/";
  if (u.has_query()) out.target += "?" + std::string(u.encoded_query());
  return out;
}

std::expected<SocketAddress, std::string> socket_address(const core::online::Reverb& reverb,
                                                         bool allow_cleartext) {
  const std::string scheme = lower(reverb.scheme);
  SocketAddress out;
  if (scheme == "https" || scheme == "wss") {
    out.tls = true;
  } else if ((scheme == "http" || scheme == "ws") && allow_cleartext) {
    out.tls = false;
  } else {
    return std::unexpected("the channel scheme \"" + reverb.scheme + "\" is not allowed");
  }
  std::string host = reverb.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!is_host(host)) return std::unexpected("the channel host is not a host name or address");
  if (reverb.port == 0) return std::unexpected(std::string("the channel port 0 is not usable"));
  if (reverb.key.empty()) return std::unexpected(std::string("the channel key is empty"));
  out.host = host;
  out.port = reverb.port;
  out.target = "/app/" + path_segment(reverb.key) + "?protocol=7&client=kelpo-hub&version=0.1.4";
  const bool v6 = host.find(':') != std::string::npos;
  out.url = std::string(out.tls ? "wss" : "ws") + "://" + (v6 ? "[" + host + "]" : host) + ":" +
            std::to_string(out.port) + out.target;
  return out;
}

}  // namespace kelpo::online
