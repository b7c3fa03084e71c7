#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/dns/name.hpp"

// DNS messages (RFC 1035) with the multicast DNS uses of the class field (RFC 6762): the
// records that DNS service discovery needs (A, AAAA, PTR, SRV, TXT) are decoded, any other type
// keeps its data as raw bytes. Pure: no sockets here.
namespace kelpo::core::dns {

enum class Type : std::uint16_t {
  a = 1,
  ptr = 12,
  txt = 16,
  aaaa = 28,
  srv = 33,
  nsec = 47,
  any = 255,
};

inline constexpr std::uint16_t kClassIn = 1;
// Top bit of the class: in a question it asks for a unicast answer, in a record it tells caches
// to flush older records of that name and type (RFC 6762 sections 5.4 and 10.2).
inline constexpr std::uint16_t kClassTopBit = 0x8000;
inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;

struct ARecord {
  std::array<std::uint8_t, 4> address{};
  bool operator==(const ARecord&) const = default;
};
struct AaaaRecord {
  std::array<std::uint8_t, 16> address{};
  bool operator==(const AaaaRecord&) const = default;
};
struct PtrRecord {
  Name target;
  bool operator==(const PtrRecord&) const = default;
};
struct SrvRecord {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  Name target;
  bool operator==(const SrvRecord&) const = default;
};
// Each string at most 255 bytes. An empty list goes on the wire as one empty string, since a
// TXT record must not have empty data (RFC 6763 section 6.1).
struct TxtRecord {
  std::vector<std::string> strings;
  bool operator==(const TxtRecord&) const = default;
};
struct OtherRecord {
  std::uint16_t type = 0;
  std::string data;  // the record data exactly as received
  bool operator==(const OtherRecord&) const = default;
};

using RecordData = std::variant<ARecord, AaaaRecord, PtrRecord, SrvRecord, TxtRecord, OtherRecord>;

struct Question {
  Name name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;  // without the top bit
  bool unicast_response = false;   // the top bit of the class
  bool operator==(const Question&) const = default;
};

struct Record {
  Name name;
  std::uint16_t klass = kClassIn;  // without the top bit
  bool cache_flush = false;        // the top bit of the class
  std::uint32_t ttl = 0;
  RecordData data;

  std::uint16_t type() const;
  bool operator==(const Record&) const = default;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;

  bool is_response() const { return (flags & kFlagResponse) != 0; }
  bool operator==(const Message&) const = default;
};

// The message in wire form, names compressed against earlier names of the message. Fails when a
// name or a TXT string is too long or a section has more than 65535 entries.
std::expected<std::string, std::string> encode(const Message& message);

// Reads a message. Every length and compression pointer is checked against the bytes given;
// pointers must point backwards, so a crafted loop cannot hang the reader.
std::expected<Message, std::string> decode(std::string_view bytes);

}  // namespace kelpo::core::dns
