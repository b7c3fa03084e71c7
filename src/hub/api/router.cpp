#include "hub/api/router.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/text.hpp"
#include "hub/api/context.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/idempotency.hpp"
#include "hub/api/json_body.hpp"
#include "hub/api/unit_of_work.hpp"
#include "hub/api_error/api_error.hpp"
#include "hub/containment.hpp"

namespace kelpo::hub {

namespace {

std::vector<std::string_view> split_segments(std::string_view path) {
  // `path` begins with '/'; every '/' starts one segment, empty ones included.
  std::vector<std::string_view> segments;
  std::size_t start = 1;
  while (true) {
    const auto slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool is_placeholder(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

// Whether `path` lies below /api/v1, where the routes are.
bool below_api(std::string_view path) {
  return path.starts_with(kApiPrefix) && path.size() > kApiPrefix.size() &&
         path[kApiPrefix.size()] == '/';
}

// Templates have a handful of segments; the placeholder mask holds up to 64.
constexpr std::size_t kMaxSegments = 64;

Response not_found() { return ApiError(404, "not_found", "No such endpoint"); }

Response method_not_allowed(const std::vector<const Route*>& routes) {
  Response r = Response::empty(405);
  std::string allow;
  for (const auto* route : routes) {
    if (!allow.empty()) allow += ",";
    allow += method_text(route->method);
  }
  r.headers.add("allow", allow);
  return r;
}

Response preflight() {
  Response r = Response::empty(200);
  r.headers.add("access-control-allow-methods", "GET,POST,PATCH,PUT,DELETE");
  r.headers.add("access-control-allow-headers",
                "authorization,content-type,idempotency-key,x-staff-session,x-override-token");
  return r;
}

Response run_chain(const std::vector<Layer>& layers, std::size_t index, Request& request,
                   const Next& inner) {
  if (index == layers.size()) return inner(request);
  const Next next = [&](Request& r) { return run_chain(layers, index + 1, r, inner); };
  return layers[index](request, next);
}

// A route that takes a body larger than any JSON record (a photo) reads it only for a signed-in
// caller: the staff session is checked on the head too, so an upload without one is refused
// before its megabytes are read. The route's frame checks it again, as for every route.
std::optional<Response> large_body_refusal(const Route& route, const Request& request,
                                           const ServerState& state) {
  const bool large = route.body_limit && *route.body_limit > kJsonBodyLimit;
  if (!large || route.access.staff != StaffNeed::required) return std::nullopt;
  if (!state.store) return error::internal_error();
  auto who = staff_auth::extract_staff_session(request, state.store.read(), state.clock->now_ms());
  if (!who) return who.error();
  return std::nullopt;
}

}  // namespace

void RouteTable::add(Route route) {
  const auto& access = route.access;
  if (access.permission && access.staff != StaffNeed::required) {
    throw std::logic_error("a permission needs a staff session: " + route.path);
  }
  if (access.override_allowed && !access.permission) {
    throw std::logic_error("an override stands in for a permission: " + route.path);
  }
  if (!access.device && (access.staff != StaffNeed::none || !(access.kinds == KindSet{}))) {
    throw std::logic_error("a public route has no caller to check: " + route.path);
  }
  if ((route.writers == Writers::also_its_own) != route.handler.takes_own_writer()) {
    throw std::logic_error(route.writers == Writers::also_its_own
                               ? "a route that declares a writer of its own has a handler that "
                                 "takes none: " +
                                     route.path
                               : "a handler takes a writer of its own on a route that declares "
                                 "none: " +
                                     route.path);
  }
  for (const auto& r : routes_) {
    if (r.method == route.method && r.path == route.path) {
      throw std::logic_error("route declared twice: " + route.path);
    }
  }
  routes_.push_back(std::move(route));
}

Router::Router(std::shared_ptr<const RouteTable> table, std::vector<HeadCheck> head_checks,
               std::vector<Layer> layers, std::shared_ptr<ServerState> state)
    : table_(std::move(table)),
      state_(state ? std::move(state) : std::make_shared<ServerState>()),
      head_checks_(std::move(head_checks)),
      layers_(std::move(layers)) {
  for (const auto& route : table_->routes()) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.path == route.path; });
    if (it == entries_.end()) {
      entries_.push_back(Entry{route.path, {}, {}, false});
      it = std::prev(entries_.end());
    }
    it->routes.push_back(&route);
    it->is_protected = it->is_protected || route.access.device;
  }
  for (auto& entry : entries_) {
    for (const auto segment : split_segments(entry.path)) entry.segments.emplace_back(segment);
    if (entry.segments.size() > kMaxSegments) {
      throw std::logic_error("route template too deep: " + entry.path);
    }
    for (std::size_t i = 0; i < entry.segments.size(); ++i) {
      if (is_placeholder(entry.segments[i])) entry.placeholders |= std::uint64_t{1} << (63 - i);
    }
    if (by_length_.size() <= entry.segments.size()) by_length_.resize(entry.segments.size() + 1);
    by_length_[entry.segments.size()].push_back(&entry);
  }
}

const Router::Entry* Router::match(const std::vector<std::string_view>& segments) const {
  if (segments.size() >= by_length_.size()) return nullptr;
  // Among the templates that match, literal segments win over placeholders, left to right.
  const Entry* best = nullptr;
  for (const Entry* entry : by_length_[segments.size()]) {
    if (best != nullptr && entry->placeholders >= best->placeholders) continue;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      const bool param = (entry->placeholders >> (63 - i)) & 1U;
      matches = param ? !segments[i].empty() : entry->segments[i] == segments[i];
    }
    if (matches) best = entry;
  }
  return best;
}

Admission Router::admit(Request& request) const {
  std::optional<Response> answered;
  if (request.method == Method::options) {
    answered = preflight();
  } else {
    answered = contain(
        "request", [&] { return route_head(request); },
        [] { return std::optional<Response>(error::internal_error()); });
  }
  if (!answered) {
    const Entry* entry = request.route == nullptr ? match_path(request.path) : nullptr;
    const bool is_protected = request.route != nullptr ? request.route->access.device
                                                       : entry != nullptr && entry->is_protected;
    // A path anyone may call without a device's token takes no body beyond what its route
    // declares it reads: a stranger's body is held no longer than its route needs.
    if (!is_protected) {
      const auto* route = request.route;
      return Admission{
          .answer = std::nullopt,
          .body_limit = route != nullptr && route->body_limit ? *route->body_limit : 0};
    }
    return Admission{.answer = std::nullopt, .body_limit = body_limit_of(request)};
  }
  add_cors_headers(*answered);
  return Admission{.answer = std::move(answered), .body_limit = 0};
}

Response Router::answer(Request& request) const {
  // A broken invariant (core::Fault) or any other exception of a handler ends its request
  // with 500; the transaction it held rolled back while the exception left it.
  Response response = contain(
      "request", [&] { return route(request); }, [] { return Response(error::internal_error()); });
  add_cors_headers(response);
  return response;
}

Response Router::handle(Request& request) const {
  auto admission = admit(request);
  if (admission.answer) return std::move(*admission.answer);
  return answer(request);
}

const Router::Entry* Router::match_path(std::string_view path) const {
  if (!below_api(path)) return nullptr;
  path.remove_prefix(kApiPrefix.size());
  return match(split_segments(path));
}

std::optional<Response> Router::route_head(Request& request) const {
  if (!below_api(request.path)) return not_found();
  std::string_view path = request.path;
  path.remove_prefix(kApiPrefix.size());
  const auto segments = split_segments(path);
  const Entry* best = match(segments);
  if (best == nullptr) return not_found();

  request.route_template = best->path;
  request.path_params.clear();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = best->segments[i];
    if (is_placeholder(s)) {
      request.path_params.emplace_back(std::string(s.substr(1, s.size() - 2)),
                                       core::text::percent_decode(segments[i], false));
    }
  }

  // A HEAD request is served by the GET route unless the path has its own HEAD route.
  const Route* chosen = nullptr;
  for (const auto* r : best->routes) {
    if (r->method == request.method) chosen = r;
  }
  if (chosen == nullptr && request.method == Method::head) {
    for (const auto* r : best->routes) {
      if (r->method == Method::get) chosen = r;
    }
  }
  request.route = chosen;

  const bool guarded = chosen != nullptr ? chosen->access.device : best->is_protected;
  if (!guarded) return std::nullopt;
  for (const auto& check : head_checks_) {
    if (auto refused = check(request)) return refused;
  }
  if (chosen != nullptr) return large_body_refusal(*chosen, request, *state_);
  return std::nullopt;
}

bool writes_nothing(const Route& route) {
  return (route.method == Method::get && !route.get_keeps_what_it_made) ||
         route.idempotency == Idempotency::exempt_changes_nothing;
}

Response Router::route(Request& request) const {
  // Only `admit` sets the route, after its head checks passed; without one the path's other
  // methods are all there is to answer (405), after the same checks.
  const Route* chosen = request.route;
  const Entry* entry = nullptr;
  if (chosen == nullptr) {
    entry = match_path(request.path);
    if (entry == nullptr) return not_found();
  }
  // A plain lambda: only the layers of a protected route need it as a `Next`.
  const auto inner = [&](Request& r) -> Response {
    if (chosen == nullptr) return method_not_allowed(entry->routes);
    return run(*chosen, r);
  };
  // The request's write, for the layers and the frame alike; whatever it still holds when the
  // request ends (an exception on its way out) rolls back here.
  UnitOfWork unit(state_->store ? &*state_->store : nullptr);
  request.unit = &unit;
  struct Detach {
    Request& request;
    ~Detach() { request.unit = nullptr; }
  } detach{request};
  const bool guarded = chosen != nullptr ? chosen->access.device : entry->is_protected;
  if (!guarded) return inner(request);
  return run_chain(layers_, 0, request, Next(inner));
}

Response Router::run(const Route& route, Request& request) const {
  if (route.needs_store && !state_->store) return error::internal_error();
  store::Store* own_writer =
      route.writers == Writers::also_its_own && state_->store ? &*state_->store : nullptr;
  Context ctx(request, *state_, route, *table_, own_writer);
  switch (route.access.staff) {
    case StaffNeed::none:
    case StaffNeed::header_only:
      break;
    case StaffNeed::screen_or_staff:
      // A station screen or table tablet shows shared data with nobody signed in; its session
      // header, if any, is not read.
      if (request.device && (request.device->kind == core::to_text(kKds) ||
                             request.device->kind == core::to_text(kTable))) {
        break;
      }
      [[fallthrough]];
    case StaffNeed::required: {
      // Read on the request's read connection, which the handler's reads then take over; a
      // request without the header is refused without a read.
      auto who = [&]() -> std::expected<staff_auth::CurrentStaff, ApiError> {
        if (!staff_auth::token_header(request, "x-staff-session")) {
          return staff_auth::extract_staff_session(request, state_->store.read(), ctx.now_ms());
        }
        KELPO_TRY_ASSIGN(auto* connection, request.unit->read());
        return staff_auth::extract_staff_session(request, *connection, ctx.now_ms());
      }();
      if (!who) return who.error();
      ctx.set_staff(std::move(*who));
      break;
    }
  }
  if (!route.handler) return error::internal_error();
  auto result = [&] {
    // The handler writes through the request's own write alone, unless it declares the
    // writer as its own.
    const auto sealed = request.unit->seal(route.writers != Writers::also_its_own);
    return route.handler(ctx);
  }();
  // The one commit of the handler's writes, after it has returned.
  return ctx.finish(result ? std::move(*result) : Response(result.error()));
}

bool needs_idempotency_key(const Route& route) {
  return route.method == Method::post && route.access.device &&
         route.idempotency == Idempotency::guarded;
}

bool needs_idempotency_key(const Request& request) {
  if (request.method != Method::post) return false;
  return request.route == nullptr || needs_idempotency_key(*request.route);
}

std::size_t body_limit_of(const Request& request) {
  std::size_t limit = kJsonBodyLimit;
  if (request.route != nullptr && request.route->body_limit) limit = *request.route->body_limit;
  if (needs_idempotency_key(request)) limit = std::min(limit, idempotency::kBodyLimit);
  return limit;
}

void add_cors_headers(Response& response) {
  response.headers.set("access-control-allow-origin", "*");
  response.headers.set("vary",
                       "origin, access-control-request-method, access-control-request-headers");
}

}  // namespace kelpo::hub
