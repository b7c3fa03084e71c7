#include "online/plugin_error_map.hpp"

namespace kelpo::online {

hub::plugins::PluginError to_plugin_error(const Error& error) {
  using hub::plugins::PluginError;
  switch (error.kind) {
    case Error::Kind::store:
      if (error.cause) return PluginError(*error.cause);
      return PluginError::other(error.detail);
    case Error::Kind::not_connected:
      return PluginError::not_connected();
    case Error::Kind::cloud:
      if (error.refused) return PluginError::cloud(error.detail, error.method).permanent();
      return PluginError::cloud(error.detail, error.method);
    case Error::Kind::address_refused:
      return PluginError::address_refused(error.detail);
    case Error::Kind::other:
      break;
  }
  return PluginError::other(error.detail);
}

}  // namespace kelpo::online
