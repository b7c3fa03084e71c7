#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// ESC/POS bytes as a reviewable listing: each printed line on a line of its own between "|"
// marks (CP1252 bytes above 0x7E as <XX>), each command as its name in brackets. The listing
// pins every byte, and a reader can check widths and commands by eye against the layout rules.
namespace kelpo::devices::testing {

inline std::string listing(const std::vector<std::uint8_t>& bytes) {
  struct Command {
    std::vector<std::uint8_t> bytes;
    const char* name;
  };
  static const std::vector<Command> kCommands = {
      {{0x1B, 0x40}, "[init]"},
      {{0x1B, 0x74, 0x10}, "[cp1252]"},
      {{0x1B, 0x61, 0x00}, "[left]"},
      {{0x1B, 0x61, 0x01}, "[centre]"},
      {{0x1B, 0x45, 0x01}, "[bold]"},
      {{0x1B, 0x45, 0x00}, "[/bold]"},
      {{0x1D, 0x21, 0x11}, "[double]"},
      {{0x1D, 0x21, 0x01}, "[tall]"},
      {{0x1D, 0x21, 0x00}, "[normal]"},
      {{0x1B, 0x64, 0x04}, "[feed 4]"},
      {{0x1B, 0x64, 0x03}, "[feed 3]"},
      {{0x1D, 0x56, 0x42, 0x00}, "[cut]"},
      {{0x1B, 0x70, 0x00, 0x19, 0xFA}, "[pulse]"},
  };
  std::string out;
  bool in_line = false;
  for (std::size_t i = 0; i < bytes.size();) {
    bool matched = false;
    for (const auto& c : kCommands) {
      if (i + c.bytes.size() <= bytes.size() &&
          std::equal(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(i))) {
        if (in_line) out += "|\n";
        in_line = false;
        out += c.name;
        out += '\n';
        i += c.bytes.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    const std::uint8_t b = bytes[i++];
    if (!in_line) out += '|';
    in_line = true;
    if (b == 0x0A) {
      out += "|\n";
      in_line = false;
    } else if (b < 0x20 || b > 0x7E || b == '<' || b == '|') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    } else {
      out += static_cast<char>(b);
    }
  }
  if (in_line) out += "|\n";
  return out;
}

inline std::string read_data_file(const std::string& name) {
  const char* root = std::getenv("KELPO_TEST_DATA");
  std::ifstream in(std::string(root ? root : "tests/data") + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kelpo::devices::testing
