#pragma once

#include <cstdint>
#include <string>

// Identifier and time of an appended event. A small local generator until the core's
// identifier and clock module is merged; then these forward to it.
namespace kelpo::store::stamp {

// A UUID version 7 text (36 lower-case characters); strictly increasing within the process,
// also within one millisecond and when the clock steps back.
std::string new_id();

// Unix time in milliseconds.
std::int64_t now_ms();

}  // namespace kelpo::store::stamp
