#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dns/message.hpp"

// The key=value strings of a DNS-SD TXT record (RFC 6763 section 6).
namespace kelpo::core::dns {

struct TxtEntry {
  std::string key;    // printable ASCII without '='
  std::string value;  // any bytes; this program writes UTF-8
};

// The TXT record of the entries, in order. A value that does not fit the 255 bytes of one
// string beside its key is cut on a UTF-8 character boundary. Fails on an empty key, a key with
// '=' or a byte outside printable ASCII, or a key too long to leave room for "=".
std::expected<TxtRecord, std::string> make_txt(const std::vector<TxtEntry>& entries);

// The value of `key` in a TXT record: keys match ignoring ASCII case and the first string that
// carries the key counts. A key present without "=" gives an empty value; an absent key gives
// nothing.
std::optional<std::string> txt_value(const TxtRecord& txt, std::string_view key);

}  // namespace kelpo::core::dns
