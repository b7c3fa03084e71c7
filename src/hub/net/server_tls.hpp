#pragma once

// Internal to the server files: the TLS configuration of the network listener.

#include <boost/asio/ssl/context.hpp>

#include <expected>
#include <memory>
#include <string>

#include "hub/net/tls_identity.hpp"

namespace kelpo::hub::tls {

// TLS 1.2 and 1.3 with the library's default suites, no client certificates, the identity's one
// certificate and key, and ALPN "http/1.1" only. Fails when the key does not fit the certificate.
std::expected<std::shared_ptr<boost::asio::ssl::context>, std::string> server_config(
    const TlsIdentity& identity);

}  // namespace kelpo::hub::tls
