#include "support/resident_memory.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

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

double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  // The command name in parentheses may hold spaces: the fields counted are after its end.
  const auto after_name = text.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(after_name + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;  // state ... cmajflt
  long user = 0, system = 0;
  fields >> user >> system;  // fields 14 and 15, in clock ticks
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string describe(const ResidentMemory& memory) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f MiB (anonymous %.1f, files %.1f)",
                memory.total_kib / 1024.0, memory.anonymous_kib / 1024.0, memory.file_kib / 1024.0);
  return text;
}

}  // namespace kelpo::bench
