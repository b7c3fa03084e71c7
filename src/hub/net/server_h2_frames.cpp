#include "hub/net/server_h2_frames.hpp"

#include <algorithm>

#include "hub/net/server_h2.hpp"

namespace kelpo::hub::h2 {

namespace {
constexpr std::uint8_t kDataFrame = 0x0;
}

DataFrameCounter::DataFrameCounter() : preface_left_(kPreface.size()) {}

void DataFrameCounter::feed(std::string_view bytes) {
  const auto skipped = std::min(preface_left_, bytes.size());
  preface_left_ -= skipped;
  bytes.remove_prefix(skipped);
  while (!bytes.empty()) {
    if (payload_left_ > 0) {
      const auto n = std::min<std::uint64_t>(payload_left_, bytes.size());
      if (in_data_) data_bytes_ += n;
      payload_left_ -= n;
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    head_[head_size_++] = static_cast<std::uint8_t>(bytes.front());
    bytes.remove_prefix(1);
    if (head_size_ < head_.size()) continue;
    // A frame head: a 24-bit payload length, the type, the flags and the stream.
    payload_left_ = (std::uint64_t{head_[0]} << 16) | (std::uint64_t{head_[1]} << 8) | head_[2];
    in_data_ = head_[3] == kDataFrame;
    head_size_ = 0;
  }
}

}  // namespace kelpo::hub::h2
