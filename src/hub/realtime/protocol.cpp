#include "hub/realtime/protocol.hpp"

#include <limits>
#include <set>

#include "core/json/tokenizer.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace kelpo::hub::realtime {

namespace json = core::json;

namespace {

// The value reader keeps the last of a repeated name, so repeated members are found here.
bool has_repeated_member(std::string_view text) {
  json::Tokenizer tokens(text);
  if (tokens.peek() != '{' || !tokens.enter()) return true;
  std::set<std::string, std::less<>> names;
  bool first = true;
  while (true) {
    const auto step = tokens.object_next(first);
    first = false;
    if (step == json::Tokenizer::Step::end) return false;
    if (step == json::Tokenizer::Step::error) return true;
    std::string_view name;
    std::string scratch;
    if (!tokens.read_key(name, scratch) || !tokens.expect_colon() || !tokens.skip_value()) {
      return true;
    }
    if (!names.emplace(name).second) return true;
  }
}

std::string compact(json::Object object) { return json::to_compact(json::Json(std::move(object))); }

}  // namespace

std::optional<ClientMessage> parse_client_message(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_object() || has_repeated_member(text)) return std::nullopt;
  const json::Json* type = value->find("type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  if (type->as_string() == "ping") return Ping{};
  if (type->as_string() != "hello") return std::nullopt;

  Hello hello;
  const json::Json* token = value->find("token");
  if (token == nullptr || !token->is_string()) return std::nullopt;
  hello.token = token->as_string();
  if (const json::Json* since = value->find("since"); since != nullptr && !since->is_null()) {
    if (since->kind() == json::Json::Kind::signed_integer) {
      hello.since = since->as_signed();
    } else if (since->kind() == json::Json::Kind::unsigned_integer &&
               since->as_unsigned() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      hello.since = static_cast<std::int64_t>(since->as_unsigned());
    } else {
      return std::nullopt;
    }
  }
  if (const json::Json* topics = value->find("topics"); topics != nullptr) {
    if (!topics->is_array()) return std::nullopt;
    for (const auto& topic : topics->as_array()) {
      if (!topic.is_string()) return std::nullopt;
      hello.topics.push_back(topic.as_string());
    }
  }
  return hello;
}

std::string welcome_message(std::string_view hub_id, std::int64_t seq) {
  json::Object object;
  object.set("hubId", hub_id);
  object.set("seq", seq);
  object.set("type", "welcome");
  return compact(std::move(object));
}

std::string resync_message(std::string_view reason) {
  json::Object object;
  object.set("reason", reason);
  object.set("type", "resync");
  return compact(std::move(object));
}

std::string error_message(std::string_view code) {
  json::Object object;
  object.set("code", code);
  object.set("type", "error");
  return compact(std::move(object));
}

std::string pong_message() {
  json::Object object;
  object.set("type", "pong");
  return compact(std::move(object));
}

CatchUp decide_catch_up(std::optional<std::int64_t> since, std::int64_t latest) {
  if (!since) return {CatchUp::Action::none, latest};
  if (*since > latest) return {CatchUp::Action::resync, latest};
  // A difference beyond the 64-bit range counts as more than the replay limit.
  std::int64_t gap = 0;
  if (__builtin_sub_overflow(latest, *since, &gap) || gap > kMaxReplay) {
    return {CatchUp::Action::resync, latest};
  }
  if (gap == 0) return {CatchUp::Action::none, *since};
  return {CatchUp::Action::replay, *since};
}

}  // namespace kelpo::hub::realtime
