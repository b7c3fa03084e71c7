#include "hub/api/idempotency.hpp"

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

#include "core/body_too_large.hpp"
#include "core/digest.hpp"
#include "core/fault.hpp"
#include "core/id.hpp"
#include "devices/bluetooth/printers.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/token.hpp"
#include "hub/api/unit_of_work.hpp"
#include "hub/api_error/api_error.hpp"
#include "hub/cause_line.hpp"
#include "hub/errors/common.hpp"
#include "hub/late_records.hpp"
#include "hub/outbox.hpp"
#include "hub/start_prints.hpp"
#include "store/idempotency.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::hub::idempotency {

// The request's unit of work, which the layer joins and reads on (a frame's own, http.hpp).
struct FrameAccess {
  static UnitOfWork*& unit(Request& request) { return request.unit; }
};

namespace {

namespace stored = store::idempotency;

ApiError missing_key() {
  return ApiError(400, "missing_idempotency_key",
                  "POST requests need an Idempotency-Key header (1-128 characters)");
}

ApiError too_large() {
  return ApiError(413, std::string(core::kBodyTooLargeCode),
                  std::string(core::kBodyTooLargeMessage));
}

ApiError reused() {
  return ApiError(422, "idempotency_key_reused",
                  "This Idempotency-Key was already used for a different request");
}

// A row a restore brought from another computer: its body was hashed under a key this hub does
// not hold, so it is neither replayed nor called a different request.
ApiError unchecked() {
  return ApiError(409, "idempotency_key_unchecked",
                  "The hub cannot check this Idempotency-Key: it was stored before the hub's data "
                  "was restored on this PC. See whether the action was done before doing it again");
}

ApiError in_progress() {
  return ApiError(409, "request_in_progress",
                  "The original request with this Idempotency-Key is still running");
}

// Holds a key live for the life of one attempt, whatever way the attempt ends.
class LiveMark {
 public:
  LiveMark(LiveKeys& keys, std::string caller, std::string key, const std::string& content)
      : keys_(keys), caller_(std::move(caller)), key_(std::move(key)) {
    running_ = keys_.try_mark(caller_, key_, content);
  }
  ~LiveMark() {
    if (held()) keys_.unmark(caller_, key_);
  }
  LiveMark(const LiveMark&) = delete;
  LiveMark& operator=(const LiveMark&) = delete;
  bool held() const { return !running_; }
  // What the attempt already running asked, when the mark is not held.
  const std::string& running() const { return *running_; }

 private:
  LiveKeys& keys_;
  std::string caller_;
  std::string key_;
  std::optional<std::string> running_;
};

// On the request's read connection, which the frame's staff session and the handler's reads
// then take over.
store::StoreResult<stored::Begin> look_up(UnitOfWork& unit, const stored::Claim& claim,
                                          std::int64_t now_ms, stored::Takeover takeover) {
  KELPO_TRY_ASSIGN(auto* db, unit.read());
  return stored::look(*db, claim, now_ms, takeover);
}

// Gives the claim up on the writer; a row left behind is taken over later.
void release_quietly(const store::Store& store, const stored::Claim& claim) {
  auto tx = store.begin();
  if (tx && stored::release(*tx, claim.caller, claim.key)) (void)tx->commit();
}

// Stores the answer in a write transaction of its own, once the request's has ended.
store::StoreResult<void> keep_answer(const store::Store& store, const stored::Claim& claim,
                                     std::int64_t now_ms, const Response& response) {
  KELPO_TRY_ASSIGN(auto tx, store.begin());
  KELPO_TRY(stored::answer(tx, claim, now_ms, response.status, response.body));
  KELPO_TRY(tx.commit());
  return {};
}

// The layer's part of the request's unit of work: the claim is written first in the request's
// write transaction, and the success answer last, in the same transaction as the handler's
// writes, so they commit together or not at all.
class ClaimStep final : public UnitOfWork::Step {
 public:
  ClaimStep(const stored::Claim& claim, stored::ClaimKind kind, std::int64_t now_ms)
      : claim_(claim), kind_(kind), now_ms_(now_ms) {}

  store::StoreResult<void> begun(store::db::WriteTransaction& tx) override {
    KELPO_TRY_ASSIGN(const bool taken,
                     stored::claim(tx, claim_, kind_, now_ms_, stored::Takeover::at_once));
    if (taken) return {};
    lost_ = true;
    return std::unexpected(store::db::Error::row_not_found());
  }
  store::StoreResult<void> answered(store::db::WriteTransaction& tx,
                                    const Response& answer) override {
    return stored::answer(tx, claim_, now_ms_, answer.status, answer.body);
  }
  outbox::Owner owner() const override {
    return outbox::Owner{std::string(claim_.caller), std::string(claim_.key)};
  }
  bool takes_over() const override { return kind_ == stored::ClaimKind::takeover; }
  // The row changed between the look and the claim: another attempt holds it.
  bool lost() const { return lost_; }

 private:
  const stored::Claim& claim_;
  stored::ClaimKind kind_;
  std::int64_t now_ms_;
  bool lost_ = false;
};

// Runs the handler with the claim in the request's unit of work; the frame commits a success
// answer with them. What does not succeed keeps what it keeps here: a server error gives the
// claim up, any other answer is stored (the handler's uncommitted writes rolled back by then).
//
// An abandoned claim whose request's work committed with its answer as it stood (a stop fell
// between that commit and its stored answer) is never run again, whatever changed since (the
// shift, the order): the jobs it still owes run and the kept answer, completed with their
// outcome, is stored and answered.
Response run_claimed(ServerState& state, const stored::Claim& claim, stored::ClaimKind kind,
                     std::int64_t now_ms, Request& request, const Next& next) {
  const store::Store& store = *state.store;
  if (FrameAccess::unit(request) == nullptr)
    core::fault("the idempotency layer ran outside a route frame");
  if (kind == stored::ClaimKind::takeover) {
    FrameAccess::unit(request)
        ->release_read();  // the kept work completes on connections of its own
    const outbox::Completion complete =
        request.route != nullptr ? request.route->complete : nullptr;
    const outbox::Owner owner{std::string(claim.caller), std::string(claim.key)};
    // Jobs of this request that the start runs end first: their outcome is then known.
    if (state.start_prints) state.start_prints->wait_for(owner);
    // Jobs of this request that printed while the disk refused their record are not owed: their
    // record goes first, and while the disk refuses it the retry is refused the same way.
    if (state.late_records && state.late_records->waits_for(owner)) {
      if (auto written = state.late_records->write_now(); !written) {
        return error::map_store_error(written.error());
      }
    }
    auto completed =
        outbox::complete_kept(store, state.bluetooth.get(), owner, state.clock->now_ms(), complete,
                              [&](store::db::WriteTransaction& tx, std::int64_t status,
                                  std::string_view body) -> store::StoreResult<void> {
                                // A server error (a bill's printer still failing) is not kept: the
                                // next retry runs the request afresh, as any 5xx leaves it.
                                if (status >= 500 && status <= 599)
                                  return stored::release(tx, claim.caller, claim.key);
                                return stored::answer(tx, claim, now_ms, status, body);
                              });
    if (!completed) return error::map_store_error(completed.error());
    if (*completed) {
      return replay_response((*completed)->status, std::move((*completed)->body));
    }
  }
  UnitOfWork& unit = *FrameAccess::unit(request);
  ClaimStep step(claim, kind, now_ms);
  std::exception_ptr thrown;
  Response response;
  unit.join(step);
  try {
    response = next(request);
  } catch (...) {
    thrown = std::current_exception();
  }
  unit.leave();
  unit.release_read();  // a refusal before the handler (the staff session) left it leased
  // A row of this attempt stands when its claim committed or it takes an abandoned one over;
  // a claim lost to another attempt leaves that attempt's row alone.
  const bool row_stands =
      !step.lost() && (unit.step_committed() || kind == stored::ClaimKind::takeover);
  if (thrown) {
    unit.rollback();  // the handler's writes roll back with the claim
    // The router answers 500 for it; like any 5xx the claim is given up.
    // A claim whose work committed stays for its retry to complete.
    if (row_stands && !unit.work_kept()) release_quietly(store, claim);
    std::rethrow_exception(thrown);
  }
  if (step.lost()) return in_progress();
  if (response.status >= 500 && response.status <= 599) {
    if (row_stands && !unit.work_kept()) release_quietly(store, claim);
    return response;
  }
  if (succeeded(response)) return response;  // stored with the request's last commit
  if (auto kept = keep_answer(store, claim, now_ms, response); !kept) {
    // The refusal is answered all the same: its retry runs afresh, or meets the claim that a
    // write apart (a lockout's row) committed and left in flight.
    write_cause_line("store error: ", kept.error().text());
  }
  return response;
}

}  // namespace

std::string keyed_hash(std::string_view replay_key, std::string_view plain) {
  return std::string(kKeyedHashPrefix) + core::hmac_sha256_hex(replay_key, plain);
}

BodyHash hash_body(std::string_view replay_key, std::string_view body) {
  BodyHash hash;
  hash.plain = sha256_hex(body);
  hash.keyed = keyed_hash(replay_key, hash.plain);
  return hash;
}

store::StoreResult<std::int64_t> key_plain_hashes(const store::Store& store,
                                                  std::string_view replay_key) {
  KELPO_TRY_ASSIGN(auto tx, store.begin());
  KELPO_TRY_ASSIGN(const auto keyed, stored::key_plain_hashes(tx, [&](std::string_view plain) {
                     return keyed_hash(replay_key, plain);
                   }));
  KELPO_TRY(tx.commit());
  return keyed;
}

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

std::optional<std::string> LiveKeys::try_mark(const std::string& caller, const std::string& key,
                                              const std::string& content) {
  std::lock_guard lock(mutex_);
  const auto [at, marked] = live_.try_emplace({caller, key}, content);
  if (marked) return std::nullopt;
  return at->second;
}

void LiveKeys::unmark(const std::string& caller, const std::string& key) {
  std::lock_guard lock(mutex_);
  live_.erase({caller, key});
}

Layer layer(std::shared_ptr<ServerState> state) {
  return layer(std::move(state), core::id::new_id());
}

Layer layer(std::shared_ptr<ServerState> state, std::string hub_start) {
  auto live = std::make_shared<LiveKeys>();
  return [state = std::move(state), live, hub_start = std::move(hub_start)](
             Request& request, const Next& next) -> Response {
    if (!needs_idempotency_key(request)) return next(request);

    const auto header = request.headers.find("idempotency-key");
    if (!header || !valid_key(*header)) return missing_key();
    if (request.body_too_large || request.body.size() > kBodyLimit) return too_large();
    if (!state->store) return error::internal_error();

    const std::string key(*header);
    const std::string caller = caller_of(request);
    // The router matched a route, so the path begins with the API prefix.
    const std::string path = request.path.substr(kApiPrefix.size());
    const BodyHash hash = hash_body(state->replay_key, request.body);
    const stored::Claim claim{caller, key, "POST", path, hash.keyed, hash.plain, hub_start};

    // While an attempt of this key runs here, a second one only learns how the row stands: it
    // never claims, so a slow handler cannot be taken over and run twice. Until the running
    // attempt's claim commits, the mark alone stands for it.
    const std::string content = path + '\n' + hash.keyed;
    LiveMark mark(*live, caller, key, content);
    const std::int64_t now = state->clock->now_ms();
    if (FrameAccess::unit(request) == nullptr)
      core::fault("the idempotency layer ran outside a route frame");
    // With the mark held no attempt of the key runs here, nor anywhere (one hub on its data
    // folder): a claim still in flight was left by one that ended without storing its answer (a
    // disk that refused it, a stop), and is taken over at once.
    const auto takeover = mark.held() ? stored::Takeover::at_once : stored::Takeover::refused;
    auto outcome = look_up(*FrameAccess::unit(request), claim, now, takeover);
    // Only a request that runs reads on further.
    if (!outcome || !std::holds_alternative<stored::Proceed>(*outcome) || !mark.held()) {
      FrameAccess::unit(request)->release_read();
    }
    if (!outcome) return error::map_store_error(outcome.error());
    if (!mark.held() && std::holds_alternative<stored::Proceed>(*outcome)) {
      return mark.running() == content ? in_progress() : reused();
    }

    return std::visit(
        [&](auto& o) -> Response {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, stored::Replay>) {
            return replay_response(o.status, std::move(o.body));
          } else if constexpr (std::is_same_v<T, stored::Reused>) {
            return reused();
          } else if constexpr (std::is_same_v<T, stored::InProgress>) {
            return in_progress();
          } else if constexpr (std::is_same_v<T, stored::Unchecked>) {
            return unchecked();
          } else {
            return run_claimed(*state, claim, o.kind, now, request, next);
          }
        },
        *outcome);
  };
}

}  // namespace kelpo::hub::idempotency
