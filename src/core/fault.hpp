#pragma once

#include <stdexcept>
#include <string>

namespace kelpo::core {

// A broken invariant: a state the program's own rules should have made impossible
// (for example "money amount out of range"). Thrown, never returned; the request or
// task boundary catches it, rolls back what was open and answers 500.
class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void fault(const std::string& message);

}  // namespace kelpo::core
