#include "devices/bluetooth/printer_rules.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/text.hpp"

namespace kelpo::devices::bluetooth {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kKnownPairs{{
    {"000018f0-0000-1000-8000-00805f9b34fb", "00002af1-0000-1000-8000-00805f9b34fb"},
    {"49535343-fe7d-4ae5-8fa9-9fafd205e455", "49535343-8841-43f4-a8d4-ecbe34729bb3"},
    {"e7810a71-73ae-499d-8c15-faa9aef0c3f2", "bef8d6c9-9c21-4c9e-b632-bd58c1009f9f"},
    {"0000ff00-0000-1000-8000-00805f9b34fb", "0000ff02-0000-1000-8000-00805f9b34fb"},
    {"0000ffe0-0000-1000-8000-00805f9b34fb", "0000ffe1-0000-1000-8000-00805f9b34fb"},
}};

constexpr std::array<std::string_view, 15> kNameWords{
    "print", "impres",  "pos",      "mtp",     "rpp",     "xp-",  "pt-", "mpt",
    "zj-",   "goojprt", "peripage", "thermal", "receipt", "58mm", "80mm"};

bool is_standard_service(std::string_view uuid) {
  const std::string lower = core::text::ascii_lower(uuid);
  if (lower.size() != 36 || !lower.ends_with("-0000-1000-8000-00805f9b34fb")) return false;
  const std::string_view short_id = std::string_view(lower).substr(4, 4);
  return short_id == "1800" || short_id == "1801" || short_id == "180a" || short_id == "180f";
}

}  // namespace

bool likely_printer(const std::optional<std::string>& name,
                    const std::vector<std::string>& services) {
  for (const auto& service : services) {
    for (const auto& [known, characteristic] : kKnownPairs) {
      if (core::text::ascii_lower(service) == known) return true;
    }
  }
  if (!name) return false;
  const std::string lower = core::text::ascii_lower(*name);
  return std::ranges::any_of(
      kNameWords, [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::optional<WriteChoice> pick_write_characteristic(const std::vector<Characteristic>& list) {
  auto choice = [](std::size_t i, const Characteristic& c) {
    return WriteChoice{i, c.write ? WriteMode::with_response : WriteMode::without_response};
  };
  auto writable = [](const Characteristic& c) { return c.write || c.write_without_response; };
  for (const auto& [service, characteristic] : kKnownPairs) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& c = list[i];
      if (writable(c) && core::text::ascii_lower(c.service) == service &&
          core::text::ascii_lower(c.characteristic) == characteristic) {
        return choice(i, c);
      }
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (writable(list[i]) && !is_standard_service(list[i].service)) return choice(i, list[i]);
  }
  return std::nullopt;
}

std::string address_text(const std::array<std::uint8_t, 6>& address) {
  std::string out;
  char part[4];
  for (std::size_t i = 0; i < address.size(); ++i) {
    std::snprintf(part, sizeof part, i == 0 ? "%02X" : ":%02X", address[i]);
    out += part;
  }
  return out;
}

}  // namespace kelpo::devices::bluetooth
