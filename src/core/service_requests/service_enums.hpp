#pragma once

#include "core/json/record.hpp"
#include "core/stored_enum.hpp"

// What a guest's tablet asks for and where the request stands: part of the service-request
// records and the inbox's filter, and kept by the store as text.
namespace kelpo::core {

enum class ServiceKind { Order, Call, Bill };
constexpr auto describe(json::For<ServiceKind>) {
  return json::enumeration<ServiceKind>("ServiceKind", {"order", "call", "bill"});
}
constexpr StoredStandIn<ServiceKind> stored_stand_in(json::For<ServiceKind>) {
  return {ServiceKind::Call, "service kind"};
}

enum class ServiceStatus { Pending, Accepted, Dismissed };
constexpr auto describe(json::For<ServiceStatus>) {
  return json::enumeration<ServiceStatus>("ServiceStatus", {"pending", "accepted", "dismissed"});
}
constexpr StoredStandIn<ServiceStatus> stored_stand_in(json::For<ServiceStatus>) {
  return {ServiceStatus::Pending, "service status"};
}

}  // namespace kelpo::core
