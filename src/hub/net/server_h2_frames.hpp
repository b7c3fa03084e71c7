#pragma once

// Internal to the server files: what an HTTP/2 connection's input carries in DATA frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelpo::hub::h2 {

// Follows the frames of an HTTP/2 connection's input, from its first byte (the connection
// preface), and adds up the payload of its DATA frames, padding included: what flow control
// counts. It sees DATA that the HTTP/2 session drops unseen (on a stream it has reset, say), so
// that such bytes count too. Input may be cut anywhere.
class DataFrameCounter {
 public:
  DataFrameCounter();
  void feed(std::string_view bytes);
  std::uint64_t data_bytes() const { return data_bytes_; }

 private:
  std::size_t preface_left_;
  std::array<std::uint8_t, 9> head_{};
  std::size_t head_size_ = 0;
  std::uint64_t payload_left_ = 0;
  bool in_data_ = false;
  std::uint64_t data_bytes_ = 0;
};

}  // namespace kelpo::hub::h2
