#pragma once

#include <cstddef>

// Handing the heap's free pages back to the system after a burst freed a lot of memory: glibc
// keeps them inside its arenas for later, and the resident size would stay at the burst's peak.
namespace kelpo::core {

// Trims every arena of glibc's allocator (malloc_trim) when it is the allocator in use, and does
// nothing otherwise: under a sanitizer or a preloaded allocator glibc's arenas were never set up,
// and the trim would set them up, which is not safe beside a second thread doing the same (it
// crashes). Trims never run on two threads at once; a call that finds one running waits for it,
// and returns without a trim of its own when one began after the call did, which covered what
// the caller freed. Any thread.
void give_back_free_pages();

// Makes every block of `from_bytes` or more a mapping of its own, handed back to the system as
// soon as it is freed, when glibc's allocator is in use (else nothing). Without it glibc raises
// that bound to the size of a large block freed, and blocks as large come from its arenas after
// that: freed, they join the free top of a thread's arena, which a trim never gives back. For
// the whole process; any thread.
void map_large_blocks_apart(std::size_t from_bytes);

// Whether glibc's own `malloc` is the one the process calls. Worked out once.
bool glibc_allocates();

}  // namespace kelpo::core
