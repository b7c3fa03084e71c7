#include "core/json/value.hpp"

#include <algorithm>

#include "core/json/tokenizer.hpp"

namespace kelpo::core::json {

std::size_t Object::lower_bound(std::string_view name) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), name,
                             [](const Member& m, std::string_view n) { return m.name < n; });
  return static_cast<std::size_t>(it - members_.begin());
}

Object Object::from_members(std::vector<Member> members) {
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.name < b.name; });
  // Of equal names keep the last, which the stable sort left last.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  Object object;
  object.members_ = std::move(members);
  return object;
}

Json& Object::set(std::string name, Json value) {
  if (insertion_order_) {
    for (Member& m : members_) {
      if (m.name == name) return m.value = std::move(value);
    }
    members_.push_back(Member{std::move(name), std::move(value)});
    return members_.back().value;
  }
  const std::size_t at = lower_bound(name);
  if (at < members_.size() && members_[at].name == name)
    return members_[at].value = std::move(value);
  auto it = members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(at),
                            Member{std::move(name), std::move(value)});
  return it->value;
}

Json& Object::operator[](std::string_view name) {
  if (Json* found = find(name)) return *found;
  return set(std::string(name), Json());
}

const Json* Object::find(std::string_view name) const {
  return const_cast<Object*>(this)->find(name);
}

Json* Object::find(std::string_view name) {
  if (insertion_order_) {
    for (Member& m : members_) {
      if (m.name == name) return &m.value;
    }
    return nullptr;
  }
  const std::size_t at = lower_bound(name);
  if (at < members_.size() && members_[at].name == name) return &members_[at].value;
  return nullptr;
}

bool Object::erase(std::string_view name) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->name == name) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

Json& Json::operator[](std::string_view name) {
  if (is_null()) value_ = Object();
  return as_object()[name];
}

const Json* Json::find(std::string_view name) const {
  return is_object() ? as_object().find(name) : nullptr;
}

void Json::push_back(Json value) {
  if (is_null()) value_ = Array();
  as_array().push_back(std::move(value));
}

bool parse_value(Tokenizer& tok, Json& out) {
  const int c = tok.peek();
  switch (c) {
    case -1:
      return tok.fail_peek(msg::eof_value);
    case 'n':
      out = Json();
      return tok.read_literal("null");
    case 't':
      out = Json(true);
      return tok.read_literal("true");
    case 'f':
      out = Json(false);
      return tok.read_literal("false");
    case '"': {
      std::string text;
      if (!tok.read_string(text)) return false;
      out = Json(std::move(text));
      return true;
    }
    case '[': {
      if (!tok.enter()) return false;
      Array items;
      for (bool first = true;; first = false) {
        const auto step = tok.array_next(first);
        if (step == Tokenizer::Step::error) return false;
        if (step == Tokenizer::Step::end) break;
        items.emplace_back();
        if (!parse_value(tok, items.back())) return false;
      }
      tok.leave();
      out = Json(std::move(items));
      return true;
    }
    case '{': {
      if (!tok.enter()) return false;
      std::vector<Member> members;
      for (bool first = true;; first = false) {
        const auto step = tok.object_next(first);
        if (step == Tokenizer::Step::error) return false;
        if (step == Tokenizer::Step::end) break;
        members.emplace_back();
        if (!tok.read_string(members.back().name) || !tok.expect_colon()) return false;
        if (!parse_value(tok, members.back().value)) return false;
      }
      tok.leave();
      out = Json(Object::from_members(std::move(members)));
      return true;
    }
    default: {
      if (c != '-' && (c < '0' || c > '9')) return tok.fail_peek(msg::expected_value);
      Number n;
      if (!tok.read_number(n)) return false;
      if (n.kind == Number::Kind::u64) {
        out = Json(n.u);
      } else if (n.kind == Number::Kind::i64) {
        out = Json(n.i);
      } else {
        out = Json(n.f);
      }
      return true;
    }
  }
}

std::string describe(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::null:
      return "null";
    case Json::Kind::boolean:
      return describe_bool(value.as_bool());
    case Json::Kind::unsigned_integer:
      return describe_unsigned(value.as_unsigned());
    case Json::Kind::signed_integer:
      return describe_signed(value.as_signed());
    case Json::Kind::floating:
      return describe_float(value.as_double());
    case Json::Kind::string:
      return describe_string(value.as_string());
    case Json::Kind::array:
      return "sequence";
    case Json::Kind::object:
      return "map";
    case Json::Kind::raw: {
      // As the text reader names it, so a kept 1e400 is named too.
      Tokenizer tok(value.as_raw().text);
      std::string found;
      return tok.describe_value(found) ? found : "null";
    }
  }
  return "null";
}

std::expected<Json, ReadError> parse(std::string_view text) {
  Tokenizer tok(text);
  Json value;
  if (parse_value(tok, value) && tok.finish()) return value;
  ReadError error;
  error.failure_class = tok.failure().failure_class;
  error.message = tok.failure().message;
  tok.locate(tok.failure().end, error.line, error.column);
  return std::unexpected(std::move(error));
}

bool well_formed(std::string_view text) {
  Tokenizer tok(text);
  return tok.skip_value() && tok.finish();
}

}  // namespace kelpo::core::json
