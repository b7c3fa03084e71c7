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
      return method_.empty() ? "cloud: " + text_ : "cloud: " + method_ + " " + text_;
    case Kind::address_refused:
      return "address refused: " + text_;
    case Kind::other:
      break;
  }
  return text_;
}

}  // namespace kelpo::hub::plugins
