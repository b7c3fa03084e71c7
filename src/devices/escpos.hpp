#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ESC/POS documents for 58 and 80 mm thermal printers. A `Doc` is filled by one document builder
// in one pass and its bytes are handed whole to a print job. Only the builders emit commands:
// every text goes through `encode_cp1252`, which prints control characters as "?", so a name or
// a note typed by someone can never cut the paper or open the drawer.
namespace kelpo::devices::escpos {

using Bytes = std::vector<std::uint8_t>;

// The command bytes the documents use.
namespace cmd {
inline constexpr std::uint8_t kInit[] = {0x1B, 0x40};
inline constexpr std::uint8_t kCodePage1252[] = {0x1B, 0x74, 0x10};
inline constexpr std::uint8_t kAlignLeft[] = {0x1B, 0x61, 0x00};
inline constexpr std::uint8_t kAlignCentre[] = {0x1B, 0x61, 0x01};
inline constexpr std::uint8_t kBoldOn[] = {0x1B, 0x45, 0x01};
inline constexpr std::uint8_t kBoldOff[] = {0x1B, 0x45, 0x00};
inline constexpr std::uint8_t kDoubleSize[] = {0x1D, 0x21, 0x11};
inline constexpr std::uint8_t kDoubleHeight[] = {0x1D, 0x21, 0x01};
inline constexpr std::uint8_t kNormalSize[] = {0x1D, 0x21, 0x00};
inline constexpr std::uint8_t kPartialCut[] = {0x1D, 0x56, 0x42, 0x00};
// Drawer kick on connector pin 2: on 25 x 2 ms, off 250 x 2 ms.
inline constexpr std::uint8_t kDrawerPulse[] = {0x1B, 0x70, 0x00, 0x19, 0xFA};
}  // namespace cmd

// Characters per line: 32 on paper narrower than 59 mm, else 48.
std::size_t width_for_paper(std::int64_t paper_mm);

// One byte per character: ASCII and Latin-1 as they are, nine typographic characters at their
// Windows-1252 places, everything else "?". Control characters (U+0000 to U+001F, DEL and
// U+0080 to U+009F) are "?" as well: printed text never carries commands.
Bytes encode_cp1252(std::string_view text);

// The five drawer-pulse bytes, alone: no initialise, feed or cut.
Bytes drawer_pulse();

class Doc {
 public:
  // An empty document of `width` characters per line at normal size.
  explicit Doc(std::size_t width) : width_(width) {}

  // Initialise and select code page 1252.
  void start();
  void align_left() { raw(cmd::kAlignLeft); }
  void align_centre() { raw(cmd::kAlignCentre); }
  void bold(bool on) { on ? raw(cmd::kBoldOn) : raw(cmd::kBoldOff); }
  // Double width and height: half as many characters per line until `normal_size`.
  void double_size();
  // Taller characters at the same width.
  void double_height() { raw(cmd::kDoubleHeight); }
  void normal_size();
  // ESC d n, then the partial cut.
  void feed_and_cut(std::uint8_t lines);
  void pulse() { raw(cmd::kDrawerPulse); }

  // A paragraph wrapped to the line; leading spaces indent every line of it. An empty text is an
  // empty line; a text of spaces alone prints nothing.
  void text_line(std::string_view text);
  // `left` (wrapped, indent kept) with `right` ending at the right margin, on the next line when
  // they do not share one.
  void two_columns(std::string_view left, std::string_view right);
  // A full-width line of one character.
  void rule(char c);

  std::size_t columns() const { return width_ / scale_; }
  Bytes take() && { return std::move(bytes_); }

 private:
  template <std::size_t N>
  void raw(const std::uint8_t (&command)[N]) {
    bytes_.insert(bytes_.end(), command, command + N);
  }
  void text(std::string_view text);
  void line_feed() { bytes_.push_back(0x0A); }

  Bytes bytes_;
  std::size_t width_;
  std::size_t scale_ = 1;
};

}  // namespace kelpo::devices::escpos
