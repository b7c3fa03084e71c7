#include "support/resident_memory.hpp"

#include <cstdio>
#include <fstream>

namespace kelpo::bench {

ResidentMemory resident_memory(pid_t pid) {
  ResidentMemory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const auto read = [&line](const char* key, long& into) {
    if (line.rfind(key, 0) == 0) into = std::stol(line.substr(std::char_traits<char>::length(key)));
  };
  while (std::getline(status, line)) {
    read("VmRSS:", memory.total_kib);
    read("RssAnon:", memory.anonymous_kib);
    read("RssFile:", memory.file_kib);
  }
  return memory;
}

std::string describe(const ResidentMemory& memory) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f MiB (anonymous %.1f, files %.1f)",
                memory.total_kib / 1024.0, memory.anonymous_kib / 1024.0, memory.file_kib / 1024.0);
  return text;
}

}  // namespace kelpo::bench
