#include "hub/plugins/plugin_error.hpp"

namespace kelpo::hub::plugins {

std::string PluginError::text() const {
  switch (kind_) {
    case Kind::store:
      return store_->text();
    case Kind::unsupported:
      return "not supported by this plugin";
    case Kind::not_connected:
      return "not connected";
    case Kind::cloud:
      return "cloud: " + text_;
    case Kind::other:
      break;
  }
  return text_;
}

}  // namespace kelpo::hub::plugins
