#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/http.hpp"
#include "hub/openapi/operation.hpp"

namespace kelpo::hub {

// A route handler: a plain synchronous function run on the handler pool. It may block.
using Handler = std::function<Response(Request&)>;

enum class Access {
  public_route,     // no device token (health, the API document, pairing, the realtime socket)
  protected_route,  // device authentication, then (POST) idempotency, then the handler
};

// Whether a protected POST passes the idempotency layer. Exempt are the routes whose answer
// carries a secret (a fresh token, a pairing code), which must never be stored, and those that
// change nothing.
enum class Idempotency { required, exempt };

// One route of the API, below /api/v1, with the operation it publishes in the API document.
struct Route {
  Method method = Method::get;
  std::string path{};  // template below /api/v1, e.g. "/orders/{id}"; `{name}` is one segment
  Access access = Access::protected_route;
  Idempotency idempotency = Idempotency::required;
  Handler handler{};
  // Absent only for routes the document leaves out (the document itself, the realtime socket).
  std::optional<openapi::Operation> operation{};
};

// The routes in declaration order. Built once at start; nothing is added while serving.
class RouteTable {
 public:
  // Adds a route. A second route with the same method and template is a programming error.
  void add(Route route);
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// What a layer calls to pass the request on.
using Next = std::function<Response(Request&)>;
// A layer around every protected route: it answers by itself or calls `next`.
using Layer = std::function<Response(Request&, const Next& next)>;

inline constexpr std::string_view kApiPrefix = "/api/v1";

// The whole request pipeline: the cross-origin layer (preflights answered for every path),
// matching under /api/v1, the layers of protected routes, the handler, the 404 fallback and the
// 405 answer. Thread-safe: it is built once and only read.
class Router {
 public:
  // `layers` wrap every protected route; the first one runs first.
  Router(std::shared_ptr<const RouteTable> table, std::vector<Layer> layers);

  Response handle(Request& request) const;
  const RouteTable& table() const { return *table_; }

  // All routes that share one template.
  struct Entry {
    std::string path;
    std::vector<std::string> segments;
    std::vector<const Route*> routes;
    bool is_protected = false;
  };

 private:
  Response route(Request& request) const;

  std::shared_ptr<const RouteTable> table_;
  std::vector<Layer> layers_;
  std::vector<Entry> entries_;
};

// Whether the idempotency layer guards the route: a protected POST that is not exempt.
bool needs_idempotency_key(const Route& route);

// Answers with the cross-origin headers of every answer added.
void add_cors_headers(Response& response);

}  // namespace kelpo::hub
