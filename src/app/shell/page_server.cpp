#include "app/shell/page_server.hpp"

#include <vector>

#include "app/interface/embedded.hpp"
#include "app/shell/config.hpp"

namespace kelpo::app::shell {

ServedFile serve_file(std::string_view address, std::string_view bridge_script) {
  ServedFile out;
  out.path = interface::resolve(address.substr(0, address.find('?')));
  out.mime = interface::mime_type(out.path);
  out.body = interface::get(out.path).value_or("");
  if (!out.path.ends_with(".html")) return out;
  const std::string nonce = new_nonce();
  const auto head = out.body.find("<head>");
  if (head != std::string::npos) {
    out.body.insert(head + 6,
                    "<script nonce=\"" + nonce + "\">" + std::string(bridge_script) + "</script>");
  }
  std::vector<std::string_view> hashes(interface::global_hashes().begin(),
                                       interface::global_hashes().end());
  for (const auto hash : interface::page_hashes(out.path)) hashes.push_back(hash);
  out.csp = page_csp(hashes, nonce);
  return out;
}

}  // namespace kelpo::app::shell
