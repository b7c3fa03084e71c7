#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/writer.hpp"
#include "store/events.hpp"
#include "store/read_view.hpp"

// The payload of an event as the log hands it out. The events that carry an order keep theirs
// deflated, so a test reads it here and may run SQLite's JSON functions on the text it returns.
namespace kelpo::store::testing {

// The compact text of the newest event of `type`'s payload; "" (and a failure) when none.
inline std::string stored_payload(ReadView store, std::string_view type) {
  auto connection = store.acquire();
  EXPECT_TRUE(connection) << connection.error().text();
  if (!connection) return {};
  auto read = events::since(*connection, 0, 1'000'000);
  EXPECT_TRUE(read) << read.error().text();
  if (!read) return {};
  for (auto event = read->rbegin(); event != read->rend(); ++event) {
    if (event->type == type) return core::json::to_compact(event->payload);
  }
  ADD_FAILURE() << "no " << type << " event";
  return {};
}

}  // namespace kelpo::store::testing
