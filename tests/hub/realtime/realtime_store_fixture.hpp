#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub::realtime::testing {

// A real store in a temp folder with helpers to commit events.
class RealtimeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  std::int64_t commit(store::EventType type, std::string entity_id = "e-1",
                      std::string payload = "{}") {
    auto tx = store_->begin();
    EXPECT_TRUE(tx);
    auto event = store::events::append(
        *tx, {.type = type, .entity_id = entity_id, .payload = *core::json::parse(payload)});
    EXPECT_TRUE(event);
    EXPECT_TRUE(tx->commit());
    return event ? event->seq : -1;
  }

  // Many events in one transaction: the quick way to a long log.
  void commit_many(int count) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(store::events::append(*tx, {.type = store::EventType::OrderUpdated,
                                              .entity_id = "o",
                                              .payload = core::json::Json::object()}));
    }
    ASSERT_TRUE(tx->commit());
  }

  store::Store& store() { return *store_; }

  store::testing::TempDir dir_;
  std::optional<store::Store> store_;
};

}  // namespace kelpo::hub::realtime::testing
