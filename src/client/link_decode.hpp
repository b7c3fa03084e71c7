#pragma once

// The template half of link.hpp: reading a hub's JSON answer.

#include "core/json/read.hpp"

namespace kelpo::client::link {

namespace detail {
LinkError rejection(unsigned status, std::string_view body);
}

template <class T>
std::expected<T, LinkError> decode_answer(unsigned status, std::string_view body) {
  if (status < 200 || status > 299) return std::unexpected(detail::rejection(status, body));
  auto record = core::json::read<T>(body);
  if (!record) return std::unexpected(LinkError::protocol(record.error().text()));
  return std::move(*record);
}

}  // namespace kelpo::client::link
