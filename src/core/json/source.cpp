#include "core/json/source.hpp"

#include "core/json/writer.hpp"

namespace kelpo::core::json {

namespace {

constexpr std::string_view single_key = "map with a single key";

std::string in_sequence(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace

std::string expecting_text(std::string_view record_name) {
  std::string out = "struct ";
  out += record_name;
  return out;
}

std::string length_text(std::string_view record_name, std::size_t members) {
  return expecting_text(record_name) + " with " + std::to_string(members) +
         (members == 1 ? " element" : " elements");
}

// ---- text ----

Token TextSource::kind() {
  const int c = tok_.peek();
  switch (c) {
    case -1:
      return Token::end;
    case 'n':
      return Token::null;
    case 't':
    case 'f':
      return Token::boolean;
    case '"':
      return Token::string;
    case '[':
      return Token::array;
    case '{':
      return Token::object;
    default:
      return (c == '-' || (c >= '0' && c <= '9')) ? Token::number : Token::invalid;
  }
}

bool TextSource::boolean(bool& out) {
  out = tok_.peek() == 't';
  return tok_.read_literal(out ? "true" : "false");
}

Step TextSource::member(bool first, std::string_view& name) {
  const Step step = tok_.object_next(first);
  if (step == Step::end) tok_.leave();
  if (step == Step::item && !tok_.read_key(name, key_)) return Step::error;
  return step;
}

Step TextSource::element(bool first) {
  const Step step = tok_.array_next(first);
  if (step == Step::end) tok_.leave();
  return step;
}

bool TextSource::close_fixed_array(std::size_t count) {
  if (!buffered_) {
    if (!tok_.array_close()) return false;
    tok_.leave();
    return true;
  }
  // Buffered: the elements left over are counted, then refused.
  std::size_t total = count;
  while (true) {
    const Step step = tok_.array_next(false);
    if (step == Step::error) return false;
    if (step == Step::end) break;
    ++total;
    if (!tok_.skip_value()) return false;
  }
  tok_.leave();
  if (total == count) return true;
  return fail_shape(invalid_length(total, in_sequence(count)));
}

bool TextSource::capture(Raw& raw) {
  tok_.peek();
  const std::size_t start = tok_.pos();
  if (!tok_.skip_value()) return false;
  raw = tok_.text().substr(start, tok_.pos() - start);
  return true;
}

bool TextSource::raw(RawJson& out) {
  Raw text;
  if (!capture(text)) return false;
  out.text.assign(text);
  return true;
}

bool TextSource::match(std::string_view text, std::span<const std::string_view> texts,
                       std::size_t& index) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) {
      index = i;
      return true;
    }
  }
  return fail_shape(unknown_variant(text, texts.data(), texts.size()));
}

bool TextSource::variant(std::span<const std::string_view> texts, std::size_t& index) {
  const Token k = kind();
  if (k == Token::string) {
    std::string text;
    return tok_.read_string(text) && match(text, texts, index);
  }
  if (k == Token::object && !buffered_) {
    // {"text":null}: one member whose value is null, then the object must end.
    if (!tok_.enter()) return false;
    const int c = tok_.peek();
    if (c != '"') {
      std::string found;
      if (!tok_.describe_value(found)) return false;
      return fail_shape(json::invalid_type(found, "variant identifier"));
    }
    std::string text;
    if (!tok_.read_string(text) || !match(text, texts, index) || !tok_.expect_colon()) {
      return false;
    }
    if (tok_.peek() == 'n') {
      if (!tok_.read_literal("null")) return false;
    } else {
      return invalid_type("unit");
    }
    const int end = tok_.peek();
    if (end == '}') {
      tok_.bump();
      tok_.leave();
      return true;
    }
    if (end == -1) return tok_.fail_peek(msg::eof_object);
    return tok_.fail_consumed(msg::expected_value);
  }
  if (k == Token::object) {
    // Buffered: exactly one member, whose value is null or an empty object.
    if (!tok_.enter()) return false;
    std::string_view name;
    std::string text;
    std::size_t members = 0;
    Raw value;
    for (bool first = true;; first = false) {
      const Step step = member(first, name);
      if (step == Step::error) return false;
      if (step == Step::end) break;
      if (++members == 1) text = name;
      if (!tok_.expect_colon() || !capture(value)) return false;
    }
    if (members != 1) return fail_shape(invalid_value("map", single_key));
    if (!match(text, texts, index)) return false;
    auto unit = parse(value);
    if (!unit) return fail_as(unit.error().failure_class, unit.error().message);
    if (unit->is_null() || (unit->is_object() && unit->as_object().empty())) return true;
    return fail_shape(json::invalid_type(describe(*unit), "unit"));
  }
  if (buffered_ && k != Token::end && k != Token::invalid) return invalid_type("string or map");
  if (k == Token::end) return tok_.fail_peek(msg::eof_value);
  return tok_.fail_peek(msg::expected_value);
}

bool TextSource::invalid_type(std::string_view expected) {
  std::string found;
  if (!tok_.describe_value(found)) return false;
  return fail_shape(json::invalid_type(found, expected));
}

void TextSource::fill(ReadError& error) const {
  error.failure_class = tok_.failure().failure_class;
  error.message = tok_.failure().message;
  tok_.locate(tok_.failure().end, error.line, error.column);
}

// ---- value ----

Token ValueSource::kind() {
  if (current_->is_raw()) {
    // A text too large for the value (1e400) stays kept: whatever reads it then fails as
    // `invalid_type` says.
    auto opened = parse(current_->as_raw().text);
    if (!opened) return Token::invalid;
    opened_.push_back(std::move(*opened));
    current_ = &opened_.back();
  }
  switch (current_->kind()) {
    case Json::Kind::null:
      return Token::null;
    case Json::Kind::boolean:
      return Token::boolean;
    case Json::Kind::unsigned_integer:
    case Json::Kind::signed_integer:
    case Json::Kind::floating:
      return Token::number;
    case Json::Kind::string:
      return Token::string;
    case Json::Kind::array:
      return Token::array;
    case Json::Kind::object:
      return Token::object;
    case Json::Kind::raw:
      break;
  }
  return Token::invalid;
}

bool ValueSource::number(Number& out) {
  switch (current_->kind()) {
    case Json::Kind::unsigned_integer:
      out.kind = Number::Kind::u64;
      out.u = current_->as_unsigned();
      return true;
    case Json::Kind::signed_integer:
      out.kind = Number::Kind::i64;
      out.i = current_->as_signed();
      return true;
    default:
      out.kind = Number::Kind::f64;
      out.f = current_->as_double();
      return true;
  }
}

Step ValueSource::member(bool, std::string_view& name) {
  Frame& frame = stack_.back();
  const Object& object = frame.container->as_object();
  if (frame.index < object.size()) {
    const Member& m = object.members()[frame.index++];
    name = m.name;
    current_ = &m.value;
    return Step::item;
  }
  stack_.pop_back();
  return Step::end;
}

Step ValueSource::element(bool) {
  Frame& frame = stack_.back();
  const Array& items = frame.container->as_array();
  if (frame.index < items.size()) {
    current_ = &items[frame.index++];
    return Step::item;
  }
  stack_.pop_back();
  return Step::end;
}

bool ValueSource::raw(RawJson& out) {
  out.text = current_->is_raw() ? current_->as_raw().text : to_compact(*current_);
  return true;
}

bool ValueSource::close_fixed_array(std::size_t count) {
  const Frame frame = stack_.back();
  stack_.pop_back();
  const std::size_t size = frame.container->as_array().size();
  if (frame.index == size) return true;
  return fail_shape(
      invalid_length(size, buffered_ ? in_sequence(count) : "fewer elements in array"));
}

bool ValueSource::variant(std::span<const std::string_view> texts, std::size_t& index) {
  std::string_view text;
  const Json* value = nullptr;
  (void)kind();  // opens a kept text
  if (current_->is_string()) {
    text = current_->as_string();
  } else if (current_->is_object()) {
    const Object& object = current_->as_object();
    if (object.size() != 1) return fail_shape(invalid_value("map", single_key));
    text = object.members()[0].name;
    value = &object.members()[0].value;
  } else {
    return invalid_type("string or map");
  }
  bool found = false;
  for (std::size_t i = 0; i < texts.size() && !found; ++i) {
    if (texts[i] == text) {
      index = i;
      found = true;
    }
  }
  if (!found) return fail_shape(unknown_variant(text, texts.data(), texts.size()));
  if (value == nullptr || value->is_null()) return true;
  if (buffered_ && value->is_object() && value->as_object().empty()) return true;
  return fail_shape(json::invalid_type(describe(*value), "unit"));
}

bool ValueSource::invalid_type(std::string_view expected) {
  // A kept text that holds no value (1e400) fails as the text reader fails on it.
  if (current_->is_raw()) {
    auto opened = parse(current_->as_raw().text);
    if (!opened) return fail_as(opened.error().failure_class, opened.error().message);
  }
  return fail_shape(json::invalid_type(describe(*current_), expected));
}

void ValueSource::fill(ReadError& error) const {
  error.failure_class = failure_class_;
  error.message = message_;
}

}  // namespace kelpo::core::json
