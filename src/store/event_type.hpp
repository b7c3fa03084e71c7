#pragma once

#include <cstdint>

namespace kelpo::store {

// An event the hub appends to the log. Its values are listed in store/event_types.hpp, which
// only the code naming one includes; passing a type on needs no more than this declaration.
enum class EventType : std::uint16_t;

}  // namespace kelpo::store
