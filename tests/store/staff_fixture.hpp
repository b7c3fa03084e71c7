#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/enums.hpp"
#include "core/id.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::store::testing {

// How a test member is written.
struct MemberRow {
  std::string role = "cashier";
  bool active = true;
  bool archived = false;
  std::optional<std::string> station_id = std::nullopt;
  std::string pin_hash = "not-a-phc-string";
};

// A migrated store in a temp folder with helpers that write staff and stations directly.
class StaffStoreTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kT0 = 1'700'000'000'000;

  void SetUp() override {
    auto opened = Store::open(dir_ / "kelpo.db");
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }

  Store& store() { return *store_; }

  std::string add_staff(const std::string& name, MemberRow row = {}) {
    const std::string id = core::id::new_id();
    exec(
        "INSERT INTO staff (id, name, pin_hash, role, active, archived_at, station_id,"
        " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        id, name, row.pin_hash, row.role, row.active,
        row.archived ? std::optional<std::int64_t>(kT0) : std::nullopt, row.station_id, kT0, kT0);
    return id;
  }

  std::string add_station(const std::string& name, bool archived = false) {
    const std::string id = core::id::new_id();
    exec(
        "INSERT INTO station (id, name, archived_at, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?)",
        id, name, archived ? std::optional<std::int64_t>(kT0) : std::nullopt, kT0, kT0);
    return id;
  }

  template <class... Args>
  void exec(std::string_view sql, const Args&... args) {
    auto done = store().query(sql, args...).execute();
    ASSERT_TRUE(done) << done.error().text();
  }

  template <class T, class... Args>
  T scalar(std::string_view sql, const Args&... args) {
    auto value = store().query(sql, args...).template fetch_scalar<T>();
    EXPECT_TRUE(value) << value.error().text();
    return value ? *value : T{};
  }

 private:
  TempDir dir_;
  std::optional<Store> store_;
};

}  // namespace kelpo::store::testing
