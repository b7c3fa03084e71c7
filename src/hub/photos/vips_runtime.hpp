#pragma once

// The image library's process-wide set-up, done once on first use from any thread: its
// operation cache off (a cache of decoded uploads would only grow), one worker thread per
// pipeline (the job gate already decides how many run), and only the loaders and savers this
// hub calls by name allowed, so no exotic decoder is ever reached through format guessing.
// The library's warnings are silenced.
namespace kelpo::hub::photos {

// Whether the library is ready; false when its start-up failed (then it never will be).
bool vips_ready();

}  // namespace kelpo::hub::photos
