#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/id.hpp"
#include "store/read_view.hpp"

// Rows written straight into a migrated store, past the services, so that a test can set up
// the state it needs (archived rows, odd hashes) in one line. Shared by the store and hub
// fixtures; every failing statement fails the calling test.
namespace kelpo::store::testing {

inline constexpr std::int64_t kRowTime = 1'700'000'000'000;

// Runs `sql` in a write transaction of its own on the store's writer (its read connections
// refuse writes): `store` is a Store or a TestStore, whatever gives `begin()`.
template <class Writable, class... Args>
void exec(const Writable& store, std::string_view sql, const Args&... args) {
  auto tx = store.begin();
  ASSERT_TRUE(tx) << tx.error().text();
  auto done = tx->query(sql, args...).execute();
  ASSERT_TRUE(done) << done.error().text();
  auto committed = tx->commit();
  ASSERT_TRUE(committed) << committed.error().text();
}

// Runs `write` on the writer's connection in a write transaction of its own and commits it;
// `write` answers a StoreResult, whose failure fails the calling test.
template <class Writable, class Write>
void write(const Writable& store, Write&& write) {
  auto tx = store.begin();
  ASSERT_TRUE(tx) << tx.error().text();
  auto done = write(static_cast<db::Connection&>(*tx));
  ASSERT_TRUE(done) << done.error().text();
  auto committed = tx->commit();
  ASSERT_TRUE(committed) << committed.error().text();
}

template <class T, class... Args>
T scalar(ReadView store, std::string_view sql, const Args&... args) {
  auto value = store.pool().query(sql, args...).template fetch_scalar<T>();
  EXPECT_TRUE(value) << value.error().text();
  return value ? *value : T{};
}

// How a staff member is written.
struct MemberRow {
  std::string role = "cashier";
  bool active = true;
  bool archived = false;
  std::optional<std::string> station_id = std::nullopt;
  std::string pin_hash = "not-a-phc-string";
};

// A staff member created and archived (when asked) at `kRowTime`; returns the new id.
template <class Writable>
std::string insert_staff(const Writable& store, const std::string& name,
                         const MemberRow& row = {}) {
  const std::string id = core::id::new_id();
  exec(store,
       "INSERT INTO staff (id, name, pin_hash, role, active, archived_at, station_id,"
       " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
       id, name, row.pin_hash, row.role, row.active,
       row.archived ? std::optional<std::int64_t>(kRowTime) : std::nullopt, row.station_id,
       kRowTime, kRowTime);
  return id;
}

// A work area created and archived (when asked) at `kRowTime`; returns the new id.
template <class Writable>
std::string insert_station(const Writable& store, const std::string& name, bool archived = false) {
  const std::string id = core::id::new_id();
  exec(store,
       "INSERT INTO station (id, name, archived_at, created_at, updated_at)"
       " VALUES (?, ?, ?, ?, ?)",
       id, name, archived ? std::optional<std::int64_t>(kRowTime) : std::nullopt, kRowTime,
       kRowTime);
  return id;
}

}  // namespace kelpo::store::testing
