#include "hub/photos/vips_runtime.hpp"

#include <dlfcn.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <expected>
#include <mutex>
#include <string>

#include "hub/log.hpp"

namespace kelpo::hub::photos {

namespace {

std::string library_name() {
  const char* named = std::getenv("KELPO_VIPS_LIBRARY");
  return named != nullptr && *named != '\0' ? named : kVipsLibrary;
}

// The library stays loaded for the life of the process: the image library keeps threads and
// process-wide state that an unload would pull from under them, so the handle is never closed.
std::expected<VipsFunctions, std::string> open_library(const std::string& name) {
  // RTLD_LOCAL: the library's symbols (and GLib's) serve only the lookups below, never another
  // library of the process that happens to name the same symbol.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(why != nullptr ? std::string(why) : "cannot open " + name);
  }
  VipsFunctions functions;
#define KELPO_VIPS_LOOKUP(symbol)                                                            \
  functions.symbol = reinterpret_cast<decltype(functions.symbol)>(::dlsym(handle, #symbol)); \
  if (functions.symbol == nullptr) return std::unexpected(name + " has no " #symbol);
  KELPO_VIPS_FUNCTIONS(KELPO_VIPS_LOOKUP)
#undef KELPO_VIPS_LOOKUP

  // What VIPS_INIT checks before it starts the library: the interface this hub was built
  // against is the one the installed library implements.
  const int found_abi = functions.vips_version(3) - functions.vips_version(5);
  constexpr int built_abi = VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE;
  if (found_abi != built_abi) {
    return std::unexpected(name + " implements interface " + std::to_string(found_abi) +
                           ", this hub needs " + std::to_string(built_abi));
  }
  return functions;
}

std::expected<VipsFunctions, std::string> start_library(const std::string& name) {
  auto functions = open_library(name);
  if (!functions) return functions;
  if (functions->vips_init("kelpo") != 0) {
    std::string why = functions->vips_error_buffer();
    functions->vips_error_clear();
    return std::unexpected(name + " did not start: " + why);
  }
  functions->vips_cache_set_max(0);
  functions->vips_concurrency_set(1);
  functions->vips_block_untrusted_set(TRUE);
  // A damaged upload makes the decoders warn on standard error; the upload is refused as not
  // an image anyway, and a stranger's bad file is no news for the hub's operator.
  functions->g_log_set_handler(
      "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
      nullptr);
  return functions;
}

}  // namespace

const VipsFunctions* vips() {
  static std::once_flag once;
  static VipsFunctions functions;
  static bool ready = false;
  std::call_once(once, [] {
    auto started = start_library(library_name());
    if (!started) {
      logger()->warn("photos cannot be processed: {}", started.error());
      return;
    }
    functions = *started;
    ready = true;
  });
  return ready ? &functions : nullptr;
}

}  // namespace kelpo::hub::photos
