#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hub/api_error/response.hpp"

namespace kelpo::hub {

// The request methods the hub routes by; anything else is `other` and keeps its text.
enum class Method { get, head, post, put, patch, delete_, options, other };

Method method_from_text(std::string_view text);
std::string_view method_text(Method method);

// The calling device as device authentication resolved it (defined with device authentication).
struct CurrentDevice;
// A route of the route table (defined with the router).
struct Route;
// The request's write (defined with the route frame).
class UnitOfWork;
class Router;
class Context;
class Handler;
namespace idempotency {
struct FrameAccess;
}

// One HTTP request as route handlers see it. The server fills the head, body and connection
// markers; the router fills the matched route; device authentication fills `device`.
struct Request {
  Method method = Method::get;
  std::string method_name;  // as received, e.g. "GET"
  std::string path;         // without the query, still percent-encoded
  std::string query;        // raw text after '?', empty when none
  Headers headers;
  std::string body;
  // The body exceeded the limit its head was admitted with and was not read; body readers
  // answer their own "too large" error for it.
  bool body_too_large = false;

  // Connection markers: set only on requests of the network (TLS) listener.
  std::optional<std::string> peer;  // remote IP address as text, without port
  bool from_network = false;        // the request came over the network

  // Set by the router: the matched template below /api/v1 (e.g. "/orders/{id}") and the values
  // of its placeholders in path order.
  std::string route_template;
  std::vector<std::pair<std::string, std::string>> path_params;
  // The route that serves the request; null when the path has no route for the method.
  const Route* route = nullptr;

  // The paired device that is calling; absent for the hub's own interface.
  std::shared_ptr<const CurrentDevice> device;
  // The value of a path placeholder, or empty when the route has none of that name.
  std::string_view path_param(std::string_view name) const;
  // The query as decoded name/value pairs in order, or an error text when it cannot be read.
  std::expected<std::vector<std::pair<std::string, std::string>>, std::string> query_pairs() const;

 private:
  // The frame's own: a handler writes through its context, and its request's write ends only
  // as the frame ends it.
  friend class Router;
  friend class Context;
  friend class Handler;
  friend struct idempotency::FrameAccess;
  // Set by the router while the request runs through the layers and the frame: its write.
  UnitOfWork* unit = nullptr;
};

// What the head of a request decides before any of its body is read: an answer (a refusal, a
// preflight, an unknown path), or the most body bytes the request may bring.
struct Admission {
  std::optional<Response> answer;  // set: answered on its head; its body is never read
  std::size_t body_limit = 0;      // otherwise: a longer body is refused as too large unread
};

}  // namespace kelpo::hub
