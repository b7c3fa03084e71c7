#include "store/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kelpo::store {
namespace {

// An order-like text of about `lines` times 120 bytes, varied enough not to be one repeat.
std::string text_of(int lines, char tag) {
  std::string text = "{\"items\":[";
  for (int i = 0; i < lines; ++i) {
    text += "{\"id\":\"" + std::to_string(i * 7919) + tag + "\",\"name\":\"Line " +
            std::to_string(i) + "\",\"quantity\":" + std::to_string(i % 5 + 1) +
            ",\"unitPriceCents\":" + std::to_string(100 + i * 37) + ",\"sentAt\":null},";
  }
  return text + "]}";
}

// What a stream set up for this one call gives: the fastest level, a 4 KiB window.
std::vector<std::uint8_t> fresh_stream(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 12, 6, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A thread's stream is kept and reset between calls: every call gives the bytes a stream set
// up for it alone gives, whatever the thread compressed before, and they inflate back.
TEST(Deflate, AKeptStreamGivesTheBytesOfAFreshOne) {
  const std::vector<std::string> texts{
      text_of(40, 'a'), "", "x", text_of(3, 'b'), text_of(400, 'c'), text_of(40, 'a')};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.size());
      const auto stream = deflate::compress(text);
      EXPECT_EQ(stream, fresh_stream(text));
      EXPECT_EQ(deflate::inflate(stream), text);
    }
  }
  // Another thread's calls give the same bytes.
  std::vector<std::uint8_t> elsewhere;
  std::thread([&] { elsewhere = deflate::compress(texts[4]); }).join();
  EXPECT_EQ(elsewhere, fresh_stream(texts[4]));
}

// A prepared text is compressed once: a later compress of the same bytes on the thread gives
// the same stream, and one of other bytes (a text that changed by one byte, say) is compressed
// afresh, never handed a prepared stream.
TEST(Deflate, APreparedStreamServesOnlyItsOwnBytes) {
  std::string order = text_of(30, 'p');
  deflate::prepare(order);
  EXPECT_EQ(deflate::compress(order), fresh_stream(order));
  std::string changed = order;
  changed[changed.size() / 2] = changed[changed.size() / 2] == '1' ? '2' : '1';
  EXPECT_EQ(deflate::inflate(deflate::compress(changed)), changed);
  EXPECT_EQ(deflate::compress(changed), fresh_stream(changed));
  // More prepared texts than the thread keeps: each compress still gives its own bytes.
  std::vector<std::string> many;
  for (char tag = 'a'; tag < 'k'; ++tag) {
    many.push_back(text_of(10, tag));
    deflate::prepare(many.back());
  }
  for (const std::string& text : many) EXPECT_EQ(deflate::inflate(deflate::compress(text)), text);
  // What one thread prepared is not another's: there it is compressed as any text.
  std::vector<std::uint8_t> there;
  std::thread([&] { there = deflate::compress(many.back()); }).join();
  EXPECT_EQ(there, fresh_stream(many.back()));
}

}  // namespace
}  // namespace kelpo::store
