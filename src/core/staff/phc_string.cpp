#include "core/staff/phc_string.hpp"

#include <array>
#include <charconv>
#include <limits>

namespace kelpo::core::phc {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  const auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Splits off the text up to the next '$' (or the end) from `rest`.
std::string_view next_field(std::string_view& rest) {
  const auto end = rest.find('$');
  const std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return field;
}

// A decimal without sign or leading zeros that fits in 32 bits.
std::optional<std::uint32_t> parse_decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_param(std::string_view field, std::string_view name) {
  if (field.size() <= name.size() + 1 || field.substr(0, name.size()) != name ||
      field[name.size()] != '=') {
    return std::nullopt;
  }
  return parse_decimal(field.substr(name.size() + 1));
}

std::string_view type_name(Argon2Type type) {
  switch (type) {
    case Argon2Type::d:
      return "argon2d";
    case Argon2Type::i:
      return "argon2i";
    case Argon2Type::id:
      return "argon2id";
  }
  return "argon2id";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  const std::size_t left = bytes.size() - i;
  if (left == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (left == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  if (buffer != 0) return std::nullopt;  // non-canonical trailing bits
  return out;
}

std::optional<Argon2Hash> parse(std::string_view text) {
  if (text.empty() || text[0] != '$') return std::nullopt;
  std::string_view rest = text.substr(1);
  Argon2Hash hash;

  const std::string_view algorithm = next_field(rest);
  if (algorithm == "argon2id") {
    hash.type = Argon2Type::id;
  } else if (algorithm == "argon2i") {
    hash.type = Argon2Type::i;
  } else if (algorithm == "argon2d") {
    hash.type = Argon2Type::d;
  } else {
    return std::nullopt;
  }

  std::string_view field = next_field(rest);
  if (field.starts_with("v=")) {
    const auto version = parse_decimal(field.substr(2));
    if (!version || (*version != 16 && *version != 19)) return std::nullopt;
    hash.version = *version == 16 ? 0x10 : 0x13;
    field = next_field(rest);
  }

  // m=...,t=...,p=...
  std::array<std::string_view, 3> params;
  std::string_view list = field;
  for (std::size_t k = 0; k < params.size(); ++k) {
    const auto comma = list.find(',');
    if ((k + 1 < params.size()) == (comma == std::string_view::npos)) return std::nullopt;
    params[k] = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  const auto memory = parse_param(params[0], "m");
  const auto passes = parse_param(params[1], "t");
  const auto lanes = parse_param(params[2], "p");
  if (!memory || !passes || !lanes) return std::nullopt;
  hash.memory_kib = *memory;
  hash.passes = *passes;
  hash.lanes = *lanes;

  // Salt and output are the last two fields; nothing may follow them.
  if (rest.empty()) return std::nullopt;
  auto salt = base64_decode(next_field(rest));
  if (rest.empty() || rest.find('$') != std::string_view::npos) return std::nullopt;
  auto output = base64_decode(rest);
  if (!salt || !output || salt->empty() || output->empty()) return std::nullopt;
  hash.salt = std::move(*salt);
  hash.output = std::move(*output);
  return hash;
}

std::string format(const Argon2Hash& hash) {
  std::string out = "$";
  out.append(type_name(hash.type));
  out.append("$v=").append(std::to_string(hash.version == 0x10 ? 16 : 19));
  out.append("$m=").append(std::to_string(hash.memory_kib));
  out.append(",t=").append(std::to_string(hash.passes));
  out.append(",p=").append(std::to_string(hash.lanes));
  out.append("$").append(base64_encode(hash.salt));
  out.append("$").append(base64_encode(hash.output));
  return out;
}

}  // namespace kelpo::core::phc
