#include "hub/net/server_h2_frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/net/server_h2.hpp"

namespace kelpo::hub::h2 {
namespace {

std::string frame(std::uint8_t type, std::uint32_t stream, std::size_t length) {
  std::string out;
  out += static_cast<char>((length >> 16) & 0xff);
  out += static_cast<char>((length >> 8) & 0xff);
  out += static_cast<char>(length & 0xff);
  out += static_cast<char>(type);
  out += '\0';  // flags
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((stream >> shift) & 0xff);
  // A payload whose bytes look like frame heads, so a counter that loses its place shows it.
  out.append(length, '\x01');
  return out;
}

TEST(DataFrameCounter, AddsUpTheDataPayloadsHoweverTheInputIsCut) {
  // The preface, SETTINGS, HEADERS, DATA of 5 bytes, WINDOW_UPDATE, DATA of 70,000 bytes (more
  // than one read), PING, DATA of 0 bytes.
  const std::string input = std::string(kPreface) + frame(0x4, 0, 6) + frame(0x1, 1, 10) +
                            frame(0x0, 1, 5) + frame(0x8, 0, 4) + frame(0x0, 3, 70000) +
                            frame(0x6, 0, 8) + frame(0x0, 3, 0);
  for (const std::size_t cut :
       {std::size_t{1}, std::size_t{7}, std::size_t{9}, std::size_t{16384}, input.size()}) {
    DataFrameCounter counter;
    for (std::size_t at = 0; at < input.size(); at += cut) {
      counter.feed(std::string_view(input).substr(at, cut));
    }
    EXPECT_EQ(counter.data_bytes(), 70005U) << "cut every " << cut << " bytes";
  }
}

}  // namespace
}  // namespace kelpo::hub::h2
