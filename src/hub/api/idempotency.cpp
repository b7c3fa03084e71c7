#include "hub/api/idempotency.hpp"

#include <type_traits>
#include <variant>

#include "hub/api/api_error.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/error_map.hpp"
#include "hub/api/token.hpp"
#include "store/idempotency.hpp"

namespace kelpo::hub::idempotency {

namespace {

namespace stored = store::idempotency;

ApiError missing_key() {
  return ApiError(400, "missing_idempotency_key",
                  "POST requests need an Idempotency-Key header (1-128 characters)");
}

ApiError too_large() { return ApiError(413, "payload_too_large", "Request body is too large"); }

ApiError reused() {
  return ApiError(422, "idempotency_key_reused",
                  "This Idempotency-Key was already used for a different request");
}

ApiError in_progress() {
  return ApiError(409, "request_in_progress",
                  "The original request with this Idempotency-Key is still running");
}

// Holds a key live for the life of one attempt, whatever way the attempt ends.
class LiveMark {
 public:
  LiveMark(LiveKeys& keys, std::string caller, std::string key)
      : keys_(keys), caller_(std::move(caller)), key_(std::move(key)) {
    held_ = keys_.try_mark(caller_, key_);
  }
  ~LiveMark() {
    if (held_) keys_.unmark(caller_, key_);
  }
  LiveMark(const LiveMark&) = delete;
  LiveMark& operator=(const LiveMark&) = delete;
  bool held() const { return held_; }

 private:
  LiveKeys& keys_;
  std::string caller_;
  std::string key_;
  bool held_ = false;
};

void release_quietly(const store::Store& store, std::string_view caller, std::string_view key) {
  (void)stored::release(store, caller, key);  // a row left behind is taken over later
}

// Runs the handler under the claim and keeps its answer.
Response run_claimed(const store::Store& store, const std::string& caller, const std::string& key,
                     Request& request, const Next& next) {
  Response response;
  try {
    response = next(request);
  } catch (...) {
    // The router answers 500 for it; like any 5xx the claim is given up.
    release_quietly(store, caller, key);
    throw;
  }
  if (response.status >= 500 && response.status <= 599) {
    release_quietly(store, caller, key);
    return response;
  }
  if (auto kept = stored::complete(store, caller, key, response.status, response.body); !kept) {
    // The handler has committed its change: answering 500 now would invite a retry that does
    // it twice. The caller gets the real answer; the row stays in flight until taken over.
    error::write_cause_line("store error: ", kept.error().text());
  }
  return response;
}

}  // namespace

std::string caller_of(const Request& request) {
  return request.device ? request.device->id : std::string("local");
}

bool valid_key(std::string_view key) {
  if (key.empty() || key.size() > kKeyLimit) return false;
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return false;
  }
  return true;
}

Response replay_response(std::int64_t status, std::string body) {
  std::uint16_t code = 500;
  if (status >= 0 && status <= 65535) {
    code = (status >= 100 && status <= 999) ? static_cast<std::uint16_t>(status) : 200;
  }
  Response r;
  r.status = code;
  r.body = std::move(body);
  r.headers.set("content-type", "application/json");
  r.headers.set("idempotent-replayed", "true");
  return r;
}

bool LiveKeys::try_mark(const std::string& caller, const std::string& key) {
  std::lock_guard lock(mutex_);
  return live_.emplace(caller, key).second;
}

void LiveKeys::unmark(const std::string& caller, const std::string& key) {
  std::lock_guard lock(mutex_);
  live_.erase({caller, key});
}

Layer layer(std::shared_ptr<const ServerState> state) {
  auto live = std::make_shared<LiveKeys>();
  return [state = std::move(state), live](Request& request, const Next& next) -> Response {
    if (!needs_idempotency_key(request)) return next(request);

    const auto header = request.headers.find("idempotency-key");
    if (!header || !valid_key(*header)) return missing_key();
    if (request.body_too_large || request.body.size() > kBodyLimit) return too_large();
    if (!state->store) return error::internal_error();
    const auto& store = *state->store;

    const std::string key(*header);
    const std::string caller = caller_of(request);
    // The router matched a route, so the path begins with the API prefix.
    const std::string path = request.path.substr(kApiPrefix.size());
    const std::string hash = sha256_hex(request.body);
    const stored::Claim claim{caller, key, "POST", path, hash};

    // While an attempt of this key runs here, a second one only learns how the row stands: it
    // never claims, so a slow handler cannot be taken over and run twice.
    LiveMark mark(*live, caller, key);
    auto outcome =
        mark.held() ? stored::begin(store, claim, state->clock->now_ms(), stored::Takeover::allowed)
                    : stored::inspect(store, claim);
    if (!outcome) return error::map_store_error(outcome.error());

    return std::visit(
        [&](auto& o) -> Response {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, stored::Replay>) {
            return replay_response(o.status, std::move(o.body));
          } else if constexpr (std::is_same_v<T, stored::Reused>) {
            return reused();
          } else if constexpr (std::is_same_v<T, stored::InProgress>) {
            return in_progress();
          } else {
            return run_claimed(store, caller, key, request, next);
          }
        },
        *outcome);
  };
}

}  // namespace kelpo::hub::idempotency
