#include "hub/photos/vips_runtime.hpp"

#include <vips/vips.h>

#include <mutex>

namespace kelpo::hub::photos {

bool vips_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (VIPS_INIT("kelpo") != 0) return;
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    vips_block_untrusted_set(TRUE);
    // A damaged upload makes the decoders warn on standard error; the upload is refused as not
    // an image anyway, and a stranger's bad file is no news for the hub's operator.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    ready = true;
  });
  return ready;
}

}  // namespace kelpo::hub::photos
