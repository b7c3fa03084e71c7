#pragma once

#include <string_view>

// The running program's version ("0.1.4"), as built. One definition per executable: a program
// built as another version links its own in place of the library's.
namespace kelpo::app {

std::string_view app_version();

}  // namespace kelpo::app
