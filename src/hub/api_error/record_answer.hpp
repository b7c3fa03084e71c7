#pragma once

#include <cstdint>

#include "core/json/write.hpp"
#include "hub/api_error/response.hpp"

namespace kelpo::hub {

// A record as the answer: its JSON as the record's descriptor writes it.
template <class T>
Response record_answer(std::uint16_t status, const T& record) {
  return Response::json(status, core::json::write(record));
}

}  // namespace kelpo::hub
