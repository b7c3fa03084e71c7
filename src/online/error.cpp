#include "online/error.hpp"

namespace kelpo::online {

Error Error::store(const store::StoreError& error) { return {Kind::store, error.text(), error}; }

std::string Error::text() const {
  switch (kind) {
    case Kind::not_connected:
      return "not connected";
    case Kind::cloud:
      return "cloud: " + detail;
    case Kind::address_refused:
      return "address refused: " + detail;
    case Kind::store:
    case Kind::other:
      return detail;
  }
  return detail;
}

std::string Error::log_text() const {
  if (kind == Kind::cloud && !method.empty()) return "cloud: " + method + " " + detail;
  return text();
}

}  // namespace kelpo::online
