#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/api/access.hpp"
#include "hub/api/handler.hpp"
#include "hub/api/http.hpp"
#include "hub/api/openapi/operation.hpp"
#include "hub/state.hpp"

namespace kelpo::hub {

// One route of the API, below /api/v1: what it demands of the caller, its handler, and the
// operation it publishes in the API document. Everything about a route lives here.
struct Route {
  Method method = Method::get;
  std::string path{};  // template below /api/v1, e.g. "/orders/{id}"; `{name}` is one segment
  Access access = staff();
  Idempotency idempotency = Idempotency::guarded;  // for POST routes with a device token
  // Without a store the hub answers 500 before the handler; the routes that read nothing of it
  // (health reads its own facts, the API document) run regardless.
  bool needs_store = true;
  Handler handler{};
  // Absent only for routes the document leaves out (the document itself, the realtime socket).
  std::optional<openapi::Operation> operation{};
};

// The routes in declaration order. Built once at start; nothing is added while serving.
class RouteTable {
 public:
  // Adds a route. A second route with the same method and template, or an access declaration
  // that cannot be enforced (a permission without a session, an override without a
  // permission), is a programming error.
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
// matching under /api/v1, the layers of protected routes (device authentication, idempotency),
// then the route's frame: the store check, the staff session, the body, the permission and the
// handler; the 404 fallback and the 405 answer. Thread-safe: it is built once and only read.
class Router {
 public:
  // `layers` wrap every protected route; the first one runs first. Handlers see `state` through
  // their context; without one they see a hub without a store.
  Router(std::shared_ptr<const RouteTable> table, std::vector<Layer> layers,
         std::shared_ptr<const ServerState> state = nullptr);

  // Entries point into each other: a router is not copied.
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  Response handle(Request& request) const;
  const RouteTable& table() const { return *table_; }

  // All routes that share one template. Bit i of `placeholders`, counted from the most
  // significant end, marks segment i as a placeholder, so that among matching templates of one
  // length the smaller mask is the one whose literals come first.
  struct Entry {
    std::string path;
    std::vector<std::string> segments;
    std::vector<const Route*> routes;
    bool is_protected = false;
    std::uint64_t placeholders = 0;
  };

 private:
  Response route(Request& request) const;
  Response run(const Route& route, Request& request) const;

  const Entry* match(const std::vector<std::string_view>& segments) const;

  std::shared_ptr<const RouteTable> table_;
  std::shared_ptr<const ServerState> state_;
  std::vector<Layer> layers_;
  std::vector<Entry> entries_;
  // Entries by their number of segments: a request is compared only with templates of its length.
  std::vector<std::vector<const Entry*>> by_length_;
};

// Whether the idempotency layer guards the route: a protected POST that is not exempt.
bool needs_idempotency_key(const Route& route);
// Whether the idempotency layer guards the request: a POST whose route needs a key, or a POST to
// a protected path that has no POST route (its 405 is claimed and kept like any answer).
bool needs_idempotency_key(const Request& request);

// Answers with the cross-origin headers of every answer added.
void add_cors_headers(Response& response);

}  // namespace kelpo::hub
