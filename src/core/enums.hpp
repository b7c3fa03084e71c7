#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/json/record.hpp"

// The texts of the closed sets of choices that requests carry and the database keeps as text.
// Each enumeration sits in its domain's own header (as core/orders/order_enums.hpp), its
// lower-case texts written once in its `describe` descriptor (the order of the texts is the
// order of the values); reading and writing JSON, and the helpers below, all take them from
// there. Texts match exactly (case-sensitive, nothing trimmed). An enumeration the store keeps
// names its `stored_stand_in` beside its descriptor: what `read_stored` (core/stored_enum.hpp)
// reads a stored text naming no value as. An enumeration may carry a value that is written but
// never read nor published (`.written_only`, as `Role::None`).
namespace kelpo::core {

// The texts of E that are read and published, in declared order (never a written-only one).
template <class E>
constexpr std::span<const std::string_view> enum_names() {
  return json::descriptor<E>.texts;
}

// The text of a value, for logs and stored columns: the same text JSON writes (a written-only
// value's text included).
template <class E>
constexpr std::string_view to_text(E value) {
  return json::descriptor<E>.text(value);
}

// Exact, case-sensitive match of a whole text against E's texts; any other text is none.
template <class E>
constexpr std::optional<E> parse(std::string_view text) {
  return json::descriptor<E>.find(text);
}

}  // namespace kelpo::core
