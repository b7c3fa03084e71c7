#include "hub/net/ssl_error.hpp"

#include <openssl/err.h>

namespace kelpo::hub::tls {

std::string ssl_error(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return what + ": " + buf;
}

}  // namespace kelpo::hub::tls
