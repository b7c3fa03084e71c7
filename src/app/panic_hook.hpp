#pragma once

#include <exception>
#include <string>
#include <string_view>

// What the app does when a thread dies of an exception nobody caught (or anything else calls
// std::terminate): one error line in the app's own log, so the failure is found where the rest
// of the app's trouble is written, then the usual report and abort of the handler that was
// there before.
namespace kelpo::app {

// The line written: "panic: " and the exception's what(), or a few words when there is no
// exception or it is not a std::exception.
std::string panic_line(std::exception_ptr failure);

// Installs the hook as the terminate handler, keeping the handler installed at this moment and
// calling it after `write` has had the line. `write` must be a plain function (no state), since
// it runs inside std::terminate on whichever thread is dying. Install once, before the threads
// that might fail start; a second install replaces `write` and keeps the first one's handler.
void install_panic_hook(void (*write)(std::string_view line));

}  // namespace kelpo::app
