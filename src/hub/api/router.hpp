#pragma once

#include <cstddef>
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
// When a route's work commits: with its answer (the frame's one commit), or before it, for a
// route whose answer follows print jobs it owes after its commit (`Context::owe`): its work,
// its jobs and its answer as it stands commit together, and the completed answer is stored
// apart once the jobs ran. A retry after a stop in between answers the kept answer and never
// runs the route again.
enum class Commit { with_answer, before_answer };

// Who writes for a route: its request's unit of work alone (every handler writes through
// `Context::write()`), or that and a writer of its own the route's work is handed, which writes
// in its own transactions: a backup's copy and its row, a plugin's own keys. Only a route that
// declares the second reaches the hub's writer, as its handler's `OwnWriter` parameter
// (hub/api/own_writer.hpp), and its handler must take one; any other handler sees the store
// read-only. The route table refuses a route whose declaration and handler disagree.
enum class Writers { request_unit, also_its_own };

struct Route {
  Method method = Method::get;
  std::string path{};  // template below /api/v1, e.g. "/orders/{id}"; `{name}` is one segment
  Access access = staff();
  Idempotency idempotency = Idempotency::guarded;  // for POST routes with a device token
  Commit commit = Commit::with_answer;
  Writers writers = Writers::request_unit;
  // A GET writes nothing (writes_nothing) unless it declares this: it keeps what its read made
  // (a thumbnail made at its first read), which stands whatever it answers.
  bool get_keeps_what_it_made = false;
  // How a route that commits before its answer completes it with its print jobs' failures, on
  // the request and on a retry of its kept work alike; none: its `printErrors`.
  outbox::Completion complete = nullptr;
  // The most body bytes the route takes, for a route whose body is no JSON record (a photo);
  // absent: the JSON reader's limit, or the idempotency layer's smaller one for a guarded POST.
  std::optional<std::size_t> body_limit{};
  // Without a store the hub answers 500 before the handler; the routes that read nothing of it
  // (health reads its own facts, the API document) run regardless.
  bool needs_store = true;
  Handler handler{};
  // Absent only for routes the document leaves out (the document itself, the realtime socket).
  std::optional<openapi::Operation> operation{};
};

// Whether the route declares that it changes nothing: a GET (unless it declares
// `get_keeps_what_it_made`), or a route exempt from idempotency because a retry of it is
// harmless. The frame holds it to that: its handler's `write()`,
// `write_apart` and `attempt` are a program fault (the manager's token an overridable read
// spends is the frame's own write), and the API document lists no disk refusal of a write.
bool writes_nothing(const Route& route);

// The routes in declaration order. Built once at start; nothing is added while serving.
class RouteTable {
 public:
  // Adds a route. A second route with the same method and template, an access declaration
  // that cannot be enforced (a permission without a session, an override without a
  // permission), or a writer of its own declared without the handler taking it (or taken
  // without the declaration), is a programming error.
  void add(Route route);
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// What a layer calls to pass the request on.
using Next = std::function<Response(Request&)>;
// A layer around every protected route: it answers by itself or calls `next`.
using Layer = std::function<Response(Request&, const Next& next)>;
// A check of every protected route that needs only the request's head, so it runs before any of
// the body is read: an answer refuses the request; nothing lets it on (the check may mark it,
// with its calling device, say).
using HeadCheck = std::function<std::optional<Response>(Request&)>;

inline constexpr std::string_view kApiPrefix = "/api/v1";

// The whole request pipeline in two steps. On the head alone (`admit`): the cross-origin layer
// (preflights answered for every path), matching under /api/v1 (the 404 fallback), and the head
// checks of protected routes (device authentication). With the body read (`answer`): the layers
// of protected routes (idempotency), then the route's frame: the store check, the staff session,
// the body, the permission and the handler, or the 405 answer. So nobody who is refused on the
// head can make the hub read, let alone hold, a body. Thread-safe: it is built once and only read.
class Router {
 public:
  // `head_checks` and then `layers` guard every protected route, each list in its order. The
  // router holds `state` as its own, to begin the requests' writes on its store; handlers see
  // it read-only through their context. Without one they see a hub without a store.
  Router(std::shared_ptr<const RouteTable> table, std::vector<HeadCheck> head_checks,
         std::vector<Layer> layers, std::shared_ptr<ServerState> state = nullptr);
  Router(std::shared_ptr<const RouteTable> table, std::vector<Layer> layers,
         std::shared_ptr<ServerState> state = nullptr)
      : Router(std::move(table), {}, std::move(layers), std::move(state)) {}

  // Entries point into each other: a router is not copied.
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Decides on the head of `request` (its body not yet read): an answer with the cross-origin
  // headers, or the body limit of the route it reached. Marks the request with its route and
  // calling device for `answer`.
  Admission admit(Request& request) const;
  // The answer to a request that `admit` let on, once its body (up to the limit) has been read.
  Response answer(Request& request) const;
  // Both steps, for a request whose body is already in hand.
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
  std::optional<Response> route_head(Request& request) const;
  Response route(Request& request) const;
  Response run(const Route& route, Request& request) const;

  const Entry* match(const std::vector<std::string_view>& segments) const;
  // The entry of the request's path below /api/v1, or null.
  const Entry* match_path(std::string_view path) const;

  std::shared_ptr<const RouteTable> table_;
  std::shared_ptr<ServerState> state_;
  std::vector<HeadCheck> head_checks_;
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

// The most body bytes a routed request may bring: the route's own limit, else the JSON reader's;
// never more than the idempotency layer holds for a request it guards, since that layer refuses
// anything longer before the route could read it.
std::size_t body_limit_of(const Request& request);

// Answers with the cross-origin headers of every answer added.
void add_cors_headers(Response& response);

}  // namespace kelpo::hub
