#include "app/online_plugin.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/role/token_seal.hpp"
#include "core/own_file.hpp"
#include "online/hub_plugin.hpp"

namespace kelpo::app {

hub::plugins::PluginList builtin_plugins(const store::Store& store, const core::Clock& clock,
                                         const std::function<void(std::string_view)>& warn) {
  online::OnlineSettings settings;
  settings.base_url = online::service_base_url();
  if (const char* extra = std::getenv("KELPO_ONLINE_EXTRA_CA"); extra != nullptr && *extra) {
    auto pem = core::read_own_file(extra, "the extra certificates", 1 << 20);
    if (pem) {
      settings.http.extra_trust_pem = std::move(*pem);
      warn(std::string("kelpo online: also trusting the certificates in ") + extra);
    } else {
      warn(std::string("kelpo online: cannot read ") + extra +
           "; trusting the system's roots only");
    }
  }
  if (const char* cleartext = std::getenv("KELPO_ONLINE_CLEARTEXT_CHANNEL");
      cleartext != nullptr && std::string_view(cleartext) == "1") {
    settings.http.allow_cleartext_channel = true;
    warn("kelpo online: the live channel may run without TLS (developer switch)");
  }
  const role::TokenSeal seal(role::default_key_file());
  online::TokenSealer sealer;
  sealer.seal = [seal](const std::string& token) { return seal.seal(token); };
  sealer.open = [seal](const std::string& stored) { return seal.open(stored); };
  hub::plugins::PluginList plugins;
  plugins.push_back(
      std::make_shared<online::HubPlugin>(std::move(settings), store, clock, std::move(sealer)));
  return plugins;
}

}  // namespace kelpo::app
