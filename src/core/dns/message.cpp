#include "core/dns/message.hpp"

#include <limits>
#include <map>

#include "core/text.hpp"

namespace kelpo::core::dns {

namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kMaxCompressionOffset = 0x3FFF;

class Writer {
 public:
  void u8(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value >> 8));
    u8(static_cast<std::uint8_t>(value));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value >> 16));
    u16(static_cast<std::uint16_t>(value));
  }
  void bytes(std::string_view value) { out_.append(value); }

  // Writes the name, replacing its longest suffix already written by a pointer to it.
  std::expected<void, std::string> name(const Name& name) {
    if (auto ok = name.check(); !ok) return ok;
    for (std::size_t i = 0; i < name.labels.size(); ++i) {
      const std::string key = suffix_key(name, i);
      if (auto found = offsets_.find(key); found != offsets_.end()) {
        u16(static_cast<std::uint16_t>(0xC000 | found->second));
        return {};
      }
      if (out_.size() <= kMaxCompressionOffset) offsets_.emplace(key, out_.size());
      u8(static_cast<std::uint8_t>(name.labels[i].size()));
      bytes(name.labels[i]);
    }
    u8(0);
    return {};
  }

  std::size_t size() const { return out_.size(); }
  void patch_u16(std::size_t at, std::uint16_t value) {
    out_[at] = static_cast<char>(value >> 8);
    out_[at + 1] = static_cast<char>(value);
  }
  std::string take() { return std::move(out_); }

 private:
  // Names match ignoring ASCII case, so the key folds case; length bytes keep labels apart.
  static std::string suffix_key(const Name& name, std::size_t from) {
    std::string key;
    for (std::size_t i = from; i < name.labels.size(); ++i) {
      key.push_back(static_cast<char>(name.labels[i].size()));
      key += text::ascii_lower(name.labels[i]);
    }
    return key;
  }

  std::string out_;
  std::map<std::string, std::size_t> offsets_;
};

std::expected<void, std::string> write_data(Writer& w, const RecordData& data) {
  return std::visit(
      [&w](const auto& d) -> std::expected<void, std::string> {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, ARecord> || std::is_same_v<T, AaaaRecord>) {
          for (auto b : d.address) w.u8(b);
        } else if constexpr (std::is_same_v<T, PtrRecord>) {
          return w.name(d.target);
        } else if constexpr (std::is_same_v<T, SrvRecord>) {
          w.u16(d.priority);
          w.u16(d.weight);
          w.u16(d.port);
          return w.name(d.target);
        } else if constexpr (std::is_same_v<T, TxtRecord>) {
          if (d.strings.empty()) w.u8(0);
          for (const auto& s : d.strings) {
            if (s.size() > 255) return std::unexpected("TXT string longer than 255 bytes");
            w.u8(static_cast<std::uint8_t>(s.size()));
            w.bytes(s);
          }
        } else {
          w.bytes(d.data);
        }
        return {};
      },
      data);
}

std::expected<void, std::string> write_record(Writer& w, const Record& record) {
  if (auto ok = w.name(record.name); !ok) return ok;
  w.u16(record.type());
  w.u16(static_cast<std::uint16_t>(record.klass | (record.cache_flush ? kClassTopBit : 0)));
  w.u32(record.ttl);
  const std::size_t length_at = w.size();
  w.u16(0);
  if (auto ok = write_data(w, record.data); !ok) return ok;
  const std::size_t length = w.size() - length_at - 2;
  if (length > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected("record data longer than 65535 bytes");
  }
  w.patch_u16(length_at, static_cast<std::uint16_t>(length));
  return {};
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}

  std::size_t position() const { return at_; }
  std::size_t left() const { return in_.size() - at_; }

  std::expected<std::uint8_t, std::string> u8() {
    if (left() < 1) return truncated();
    return static_cast<std::uint8_t>(in_[at_++]);
  }
  std::expected<std::uint16_t, std::string> u16() {
    if (left() < 2) return truncated();
    const auto value = static_cast<std::uint16_t>((byte(at_) << 8) | byte(at_ + 1));
    at_ += 2;
    return value;
  }
  std::expected<std::uint32_t, std::string> u32() {
    if (left() < 4) return truncated();
    const std::uint32_t value = (std::uint32_t{byte(at_)} << 24) |
                                (std::uint32_t{byte(at_ + 1)} << 16) |
                                (std::uint32_t{byte(at_ + 2)} << 8) | std::uint32_t{byte(at_ + 3)};
    at_ += 4;
    return value;
  }
  std::expected<std::string_view, std::string> bytes(std::size_t count) {
    if (left() < count) return truncated();
    auto view = in_.substr(at_, count);
    at_ += count;
    return view;
  }

  // Reads a name at the current position, following compression pointers. Each pointer must
  // point before the label that holds it, so every jump goes backwards and the walk ends.
  std::expected<Name, std::string> name() {
    Name name;
    std::size_t pos = at_;
    std::size_t wire_length = 1;
    bool jumped = false;
    while (true) {
      if (pos >= in_.size()) return truncated();
      const std::uint8_t length = byte(pos);
      if ((length & 0xC0) == 0xC0) {
        if (pos + 1 >= in_.size()) return truncated();
        const std::size_t target = ((length & 0x3F) << 8) | byte(pos + 1);
        if (target >= pos) return std::unexpected("compression pointer does not point back");
        if (!jumped) at_ = pos + 2;
        jumped = true;
        pos = target;
        continue;
      }
      if ((length & 0xC0) != 0) return std::unexpected("unknown label type");
      if (length == 0) {
        if (!jumped) at_ = pos + 1;
        return name;
      }
      if (pos + 1 + length > in_.size()) return truncated();
      wire_length += 1 + length;
      if (wire_length > kMaxNameBytes) return std::unexpected("name longer than 255 bytes");
      name.labels.emplace_back(in_.substr(pos + 1, length));
      pos += 1 + length;
    }
  }

 private:
  static std::unexpected<std::string> truncated() {
    return std::unexpected(std::string("message is truncated"));
  }
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(in_[at]); }

  std::string_view in_;
  std::size_t at_ = 0;
};

#define KELPO_DNS_TRY(var, expr)                                   \
  auto var##_result = (expr);                                      \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto var = *var##_result

std::expected<RecordData, std::string> read_data(Reader& r, std::uint16_t type,
                                                 std::uint16_t length) {
  const std::size_t end = r.position() + length;
  if (r.left() < length) return std::unexpected("message is truncated");
  RecordData data;
  switch (static_cast<Type>(type)) {
    case Type::a:
    case Type::aaaa: {
      const std::size_t size = type == static_cast<std::uint16_t>(Type::a) ? 4 : 16;
      if (length != size) return std::unexpected("address record of the wrong length");
      KELPO_DNS_TRY(raw, r.bytes(size));
      if (size == 4) {
        ARecord a;
        for (std::size_t i = 0; i < 4; ++i) a.address[i] = static_cast<std::uint8_t>(raw[i]);
        data = a;
      } else {
        AaaaRecord a;
        for (std::size_t i = 0; i < 16; ++i) a.address[i] = static_cast<std::uint8_t>(raw[i]);
        data = a;
      }
      break;
    }
    case Type::ptr: {
      KELPO_DNS_TRY(target, r.name());
      data = PtrRecord{std::move(target)};
      break;
    }
    case Type::srv: {
      SrvRecord srv;
      KELPO_DNS_TRY(priority, r.u16());
      KELPO_DNS_TRY(weight, r.u16());
      KELPO_DNS_TRY(port, r.u16());
      KELPO_DNS_TRY(target, r.name());
      srv.priority = priority;
      srv.weight = weight;
      srv.port = port;
      srv.target = std::move(target);
      data = std::move(srv);
      break;
    }
    case Type::txt: {
      TxtRecord txt;
      while (r.position() < end) {
        KELPO_DNS_TRY(size, r.u8());
        if (r.position() + size > end) return std::unexpected("TXT string runs past its record");
        KELPO_DNS_TRY(text, r.bytes(size));
        txt.strings.emplace_back(text);
      }
      // A lone empty string is how an empty TXT record is written.
      if (txt.strings.size() == 1 && txt.strings.front().empty()) txt.strings.clear();
      data = std::move(txt);
      break;
    }
    default: {
      KELPO_DNS_TRY(raw, r.bytes(length));
      data = OtherRecord{type, std::string(raw)};
      break;
    }
  }
  if (r.position() != end) return std::unexpected("record data length does not match");
  return data;
}

std::expected<Record, std::string> read_record(Reader& r) {
  Record record;
  KELPO_DNS_TRY(name, r.name());
  KELPO_DNS_TRY(type, r.u16());
  KELPO_DNS_TRY(klass, r.u16());
  KELPO_DNS_TRY(ttl, r.u32());
  KELPO_DNS_TRY(length, r.u16());
  KELPO_DNS_TRY(data, read_data(r, type, length));
  record.name = std::move(name);
  record.klass = klass & ~kClassTopBit;
  record.cache_flush = (klass & kClassTopBit) != 0;
  record.ttl = ttl;
  record.data = std::move(data);
  return record;
}

}  // namespace

std::uint16_t Record::type() const {
  return std::visit(
      [](const auto& d) -> std::uint16_t {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, ARecord>) return static_cast<std::uint16_t>(Type::a);
        if constexpr (std::is_same_v<T, AaaaRecord>) return static_cast<std::uint16_t>(Type::aaaa);
        if constexpr (std::is_same_v<T, PtrRecord>) return static_cast<std::uint16_t>(Type::ptr);
        if constexpr (std::is_same_v<T, SrvRecord>) return static_cast<std::uint16_t>(Type::srv);
        if constexpr (std::is_same_v<T, TxtRecord>) return static_cast<std::uint16_t>(Type::txt);
        if constexpr (std::is_same_v<T, OtherRecord>) return d.type;
      },
      data);
}

std::expected<std::string, std::string> encode(const Message& message) {
  constexpr std::size_t kMaxCount = std::numeric_limits<std::uint16_t>::max();
  if (message.questions.size() > kMaxCount || message.answers.size() > kMaxCount ||
      message.authorities.size() > kMaxCount || message.additionals.size() > kMaxCount) {
    return std::unexpected("too many entries in a section");
  }
  Writer w;
  w.u16(message.id);
  w.u16(message.flags);
  w.u16(static_cast<std::uint16_t>(message.questions.size()));
  w.u16(static_cast<std::uint16_t>(message.answers.size()));
  w.u16(static_cast<std::uint16_t>(message.authorities.size()));
  w.u16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& q : message.questions) {
    if (auto ok = w.name(q.name); !ok) return std::unexpected(ok.error());
    w.u16(q.type);
    w.u16(static_cast<std::uint16_t>(q.klass | (q.unicast_response ? kClassTopBit : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& record : *section) {
      if (auto ok = write_record(w, record); !ok) return std::unexpected(ok.error());
    }
  }
  return w.take();
}

std::expected<Message, std::string> decode(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes) return std::unexpected("message is truncated");
  Reader r(bytes);
  Message message;
  KELPO_DNS_TRY(id, r.u16());
  KELPO_DNS_TRY(flags, r.u16());
  KELPO_DNS_TRY(questions, r.u16());
  KELPO_DNS_TRY(answers, r.u16());
  KELPO_DNS_TRY(authorities, r.u16());
  KELPO_DNS_TRY(additionals, r.u16());
  message.id = id;
  message.flags = flags;
  for (std::uint16_t i = 0; i < questions; ++i) {
    Question q;
    KELPO_DNS_TRY(name, r.name());
    KELPO_DNS_TRY(type, r.u16());
    KELPO_DNS_TRY(klass, r.u16());
    q.name = std::move(name);
    q.type = type;
    q.klass = klass & ~kClassTopBit;
    q.unicast_response = (klass & kClassTopBit) != 0;
    message.questions.push_back(std::move(q));
  }
  const std::pair<std::vector<Record>*, std::uint16_t> sections[] = {
      {&message.answers, answers},
      {&message.authorities, authorities},
      {&message.additionals, additionals}};
  for (auto [section, count] : sections) {
    for (std::uint16_t i = 0; i < count; ++i) {
      KELPO_DNS_TRY(record, read_record(r));
      section->push_back(std::move(record));
    }
  }
  return message;
}

#undef KELPO_DNS_TRY

}  // namespace kelpo::core::dns
