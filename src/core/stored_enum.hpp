#pragma once

#include <concepts>
#include <string_view>

#include "core/json/record.hpp"

// Reading back an enumeration the store kept as text. Each enumeration that may be read this way
// names, beside its `describe` descriptor, the value a text naming none of its values reads as
// and the words that name it in the warning:
//
//   constexpr StoredStandIn<OrderStatus> stored_stand_in(json::For<OrderStatus>) {
//     return {OrderStatus::Open, "order status"};
//   }
namespace kelpo::core {

template <class E>
struct StoredStandIn {
  E value;
  std::string_view what;  // names the enumeration in the log line
};

template <class E>
concept StoredEnum = json::EnumType<E> && requires {
  { stored_stand_in(json::For<E>{}) } -> std::same_as<StoredStandIn<E>>;
};

// Logs that the stored text `text` of the enumeration `what` names no value and is read as
// `stand_in` (the text is cut short in the log, so a damaged row cannot flood it).
void log_unknown_stored(std::string_view what, std::string_view text, std::string_view stand_in);

// Reads a text the store kept back into its value. A text that names no value is logged as a
// warning and read as the enumeration's stand-in.
template <StoredEnum E>
E read_stored(std::string_view text) {
  if (auto value = json::from_text<E>(text)) return *value;
  constexpr StoredStandIn<E> stand_in = stored_stand_in(json::For<E>{});
  log_unknown_stored(stand_in.what, text, json::to_text(stand_in.value));
  return stand_in.value;
}

}  // namespace kelpo::core
