#pragma once

// A process's resident memory as the kernel counts it (/proc/PID/status), split into what it
// allocated itself and the pages of the files it maps (its program and shared libraries, the
// database where mapped), which other processes may share.

#include <sys/types.h>

#include <string>

namespace kelpo::bench {

struct ResidentMemory {
  long total_kib = 0;      // VmRSS
  long anonymous_kib = 0;  // RssAnon: heap, stacks, arenas, relocated library data
  long file_kib = 0;       // RssFile
};

// Zeros when the process's status cannot be read.
ResidentMemory resident_memory(pid_t pid);

// The CPU time the process has used, user and system together, in seconds (/proc/PID/stat);
// 0 when it cannot be read.
double cpu_seconds(pid_t pid);

// "37.7 MiB (anonymous 7.6, files 30.1)".
std::string describe(const ResidentMemory& memory);

}  // namespace kelpo::bench
