#pragma once

#include <string>

namespace kelpo::core::json {

// A value kept as the text that came, byte for byte, for a record member whose exact form must
// survive (what a service sent, shown to the owner as it was). Read from JSON text it holds that
// value's own text, checked but not parsed; read from a value already parsed it holds the value
// written compactly; read from a record's value form, which carries it as its text, that text.
// Written back as that text.
struct RawJson {
  std::string text;

  bool operator==(const RawJson&) const = default;
};

}  // namespace kelpo::core::json
