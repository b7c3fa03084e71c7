#pragma once

#include <string>

namespace kelpo::hub::tls {

// `what`, followed by the most recent OpenSSL error of this thread (which is then cleared).
std::string ssl_error(const std::string& what);

}  // namespace kelpo::hub::tls
