#include "hub/api/openapi/frame_refusals.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/body_too_large.hpp"
#include "hub/api/router.hpp"

namespace kelpo::hub::openapi {

namespace {

// One refusal of the frame: its status and its text, which names its code first in backticks.
struct Refusal {
  std::uint16_t status;
  std::string text;
};

// Every kind a device may be paired as: a route open to all of them refuses no paired device.
constexpr KindSet kEveryKind{kRegister, kMobile, kKds, kTable};

// The idempotency layer's own answers, in the order it gives them (hub/api/idempotency.cpp);
// its look-up of the key reads the store, whose refusals the store's entry adds.
void add_idempotency(std::vector<Refusal>& out) {
  out.push_back({400, "`missing_idempotency_key` (no valid `Idempotency-Key` header)"});
  out.push_back({413, "`" + std::string(core::kBodyTooLargeCode) +
                          "` (a body over the idempotency layer's limit)"});
  out.push_back({409,
                 "`request_in_progress` (the first request with this key is still running) or "
                 "`idempotency_key_unchecked` (the key was stored before the hub's data was "
                 "restored on this PC)"});
  out.push_back({422, "`idempotency_key_reused` (the key was used for a different request)"});
}

// The JSON body reader's answers (hub/api/json_body.hpp). A guarded POST's layer refuses any
// body over its smaller limit first, so the reader's own 413 is never met there.
void add_json_body(const Route& route, std::vector<Refusal>& out) {
  out.push_back({415, "`unsupported_media_type` (a body not sent as `application/json`)"});
  if (!needs_idempotency_key(route)) {
    out.push_back({413, "`invalid_json` (a body over the JSON reader's limit)"});
  }
  out.push_back({400, "`invalid_json` (a body that is not JSON)"});
  out.push_back({422, "`invalid_body` (JSON that is not the body's record)"});
}

std::string permission_refusal(const Access& access) {
  std::string text =
      "`forbidden` (a role without `" + std::string(core::to_text(*access.permission)) + "`";
  if (access.override_allowed) {
    text += "; `details.overridable`, where a manager's approval in `X-Override-Token` stands in";
  }
  return text + ")";
}

// The disk's refusals: of any use of the store, and, for a route that may write, of its write
// (hub/errors/common.hpp). Only a write checks that the data folder is still in place.
void add_storage(bool may_write, std::vector<Refusal>& out) {
  if (!may_write) {
    out.push_back({503,
                   "`storage_unavailable` (the hub's disk fails) or `database_damaged` (a damaged "
                   "page of its database)"});
    return;
  }
  out.push_back({507, "`disk_full` (no space left on the hub's disk)"});
  out.push_back({503,
                 "`storage_unavailable` (the hub's disk fails), `data_folder_gone` (its data "
                 "folder was moved or deleted) or `database_damaged` (a damaged page of its "
                 "database)"});
}

// The frame's refusals of the route, in the order the frame checks.
std::vector<Refusal> refusals_of(const Route& route, const Operation& op) {
  std::vector<Refusal> out;
  const Access& access = route.access;
  if (access.device) {
    out.push_back({401, "`unauthorized` (no valid device token)"});
    if (!(access.kinds == kEveryKind)) {
      out.push_back({403, "`forbidden` (a paired device of a kind the route does not serve)"});
    }
  }
  if (needs_idempotency_key(route)) add_idempotency(out);
  switch (access.staff) {
    case StaffNeed::none:
    case StaffNeed::header_only:
      break;
    case StaffNeed::screen_or_staff:
      out.push_back({401,
                     "`staff_session_required` (no live staff session, from a caller other than "
                     "a station screen or table tablet)"});
      break;
    case StaffNeed::required:
      out.push_back({401, "`staff_session_required` (no live staff session)"});
      break;
  }
  // An optional body is the route's own to read (no input may come as no body at all).
  if (op.request_body && op.request_body->required &&
      op.request_body->content.media_type == "application/json") {
    add_json_body(route, out);
  }
  if (access.permission) out.push_back({403, permission_refusal(access)});
  // A manager's approval the frame spends is a write of its own, even on a route that
  // otherwise writes nothing.
  if (route.needs_store) add_storage(!writes_nothing(route) || access.override_allowed, out);
  return out;
}

bool has_query(const Operation& op) {
  return std::any_of(op.parameters.begin(), op.parameters.end(),
                     [](const ParameterDoc& p) { return p.in == ParamIn::query; });
}

// The query reader's answer (hub/api/query.hpp): the HTTP layer's own plain text, no error body.
ResponseDoc query_refusal() {
  Json schema = Json::document_object();
  schema["type"] = Json("string");
  return response(400,
                  "A query that cannot be read (a required parameter missing, a value of the "
                  "wrong form), answered in plain text beginning \"Failed to deserialize query "
                  "string\"",
                  Content{"text/plain", SchemaUse::inline_(std::move(schema))});
}

ResponseDoc* answer_of(Operation& op, std::uint16_t status) {
  auto it = std::find_if(op.responses.begin(), op.responses.end(),
                         [status](const ResponseDoc& r) { return r.status == status; });
  return it == op.responses.end() ? nullptr : &*it;
}

// The code a refusal's text names first.
std::string_view code_of(std::string_view text) {
  const auto open = text.find('`');
  return text.substr(open, text.find('`', open + 1) - open + 1);
}

}  // namespace

void add_frame_refusals(const Route& route, Operation& op) {
  const auto refusals = refusals_of(route, op);
  // Statuses in the order the frame first meets them, each with its texts in that order.
  std::vector<std::pair<std::uint16_t, std::string>> texts;
  for (const auto& refusal : refusals) {
    const ResponseDoc* own = answer_of(op, refusal.status);
    if (own != nullptr && own->description.find(code_of(refusal.text)) != std::string::npos) {
      continue;
    }
    auto it = std::find_if(texts.begin(), texts.end(),
                           [&](const auto& t) { return t.first == refusal.status; });
    if (it == texts.end()) {
      texts.emplace_back(refusal.status, refusal.text);
    } else {
      it->second += "; " + refusal.text;
    }
  }
  for (auto& [status, text] : texts) {
    if (ResponseDoc* own = answer_of(op, status)) {
      own->description = own->description.empty() ? text : text + "; " + own->description;
    } else {
      op.responses.push_back(error_response(status, std::move(text)));
    }
  }
  if (!has_query(op)) return;
  // A query's refusal is plain text, which one answer of the document cannot give beside an
  // error body under the same status.
  if (answer_of(op, 400) != nullptr) {
    throw std::logic_error("a route that reads a query answers an error body with 400: " + op.id);
  }
  op.responses.push_back(query_refusal());
}

}  // namespace kelpo::hub::openapi
