#include "app/shell/config.hpp"

#include <sodium.h>

#include "core/digest.hpp"

namespace kelpo::app::shell {

std::string csp_text() {
  std::string out;
  for (const auto& directive : kCsp) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    out += ' ';
    out += directive.sources;
  }
  return out;
}

std::string page_csp(std::span<const std::string_view> script_hashes, std::string_view nonce) {
  std::string script_src = "script-src";
  for (const auto& directive : kCsp) {
    if (directive.name == "default-src") {
      script_src += ' ';
      script_src += directive.sources;
    }
  }
  for (const auto hash : script_hashes) {
    script_src += ' ';
    script_src += hash;
  }
  script_src += " 'nonce-";
  script_src += nonce;
  script_src += '\'';
  return csp_text() + "; " + script_src;
}

std::string new_nonce() {
  unsigned char bytes[16];
  core::fill_random(bytes);
  char out[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_ORIGINAL);
  return out;
}

}  // namespace kelpo::app::shell
