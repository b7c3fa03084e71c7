#pragma once

#include <vips/vips.h>

#include <memory>

// Debian's libvips, opened at run time by the first photo rather than linked: it and the ninety
// or so shared libraries it pulls in cost an idle hub some 15 MiB of resident file pages, for
// photos that a restaurant uploads a few times a year. The program is replaced as one file by
// its updater, so the library is the system's own, never a module shipped beside the binary.
//
// Once loaded, the library's process-wide set-up is done once, from any thread: its operation
// cache off (a cache of decoded uploads would only grow), one worker thread per pipeline (the
// job gate already decides how many run), and only the loaders and savers this hub calls by
// name allowed, so no exotic decoder is ever reached through format guessing. The library's
// warnings are silenced.
namespace kelpo::hub::photos {

// The library's functions the photo code calls. Each pointer has the type of the function in the
// library's own header, so a call is checked as a direct call would be; variadic operations take
// their options and closing nullptr as they do when called directly (a call through a pointer
// to a variadic function passes its arguments the same way). GLib's functions are found through
// the library, which depends on GLib.
#define KELPO_VIPS_FUNCTIONS(X) \
  X(vips_version)               \
  X(vips_init)                  \
  X(vips_cache_set_max)         \
  X(vips_concurrency_set)       \
  X(vips_block_untrusted_set)   \
  X(vips_error_buffer)          \
  X(vips_error_clear)           \
  X(vips_jpegload_buffer)       \
  X(vips_pngload_buffer)        \
  X(vips_webpload_buffer)       \
  X(vips_image_get_width)       \
  X(vips_image_get_height)      \
  X(vips_image_get_bands)       \
  X(vips_image_get_format)      \
  X(vips_format_sizeof)         \
  X(vips_cast)                  \
  X(vips_reduceh)               \
  X(vips_reducev)               \
  X(vips_image_write_to_memory) \
  X(vips_image_new_from_memory) \
  X(vips_copy)                  \
  X(vips_jpegsave_buffer)       \
  X(g_object_unref)             \
  X(g_free)                     \
  X(g_log_set_handler)

struct VipsFunctions {
#define KELPO_VIPS_POINTER(name) decltype(&::name) name = nullptr;
  KELPO_VIPS_FUNCTIONS(KELPO_VIPS_POINTER)
#undef KELPO_VIPS_POINTER
};

// The library's name as Debian's libvips42 package installs it.
inline constexpr const char* kVipsLibrary = "libvips.so.42";

// The library, loaded and set up by the first call from any thread; null when it cannot be
// (not installed, a symbol missing, another ABI, its start-up failed), and then for good: the
// reason is logged once, as a warning, by that first call. Later calls only read.
//
// The library's name is `kVipsLibrary`, or the environment's KELPO_VIPS_LIBRARY when set and not
// empty, read by the first call: a test names a missing library there to see a hub without one.
const VipsFunctions* vips();

// Whether `vips()` is not null.
inline bool vips_ready() { return vips() != nullptr; }

// An image reference the photo code owns; dropped through the loaded library. Only made once
// `vips()` is not null.
struct ImageUnref {
  void operator()(VipsImage* image) const { vips()->g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

}  // namespace kelpo::hub::photos
