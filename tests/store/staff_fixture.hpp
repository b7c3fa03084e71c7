#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "store/direct_rows.hpp"
#include "store/temp_dir.hpp"
#include "store/test_store.hpp"

namespace kelpo::store::testing {

// A migrated store in a temp folder with helpers that write staff and stations directly.
class StaffStoreTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kT0 = kRowTime;

  void SetUp() override {
    store_ = TestStore::open(dir_ / "kelpo.db");
    ASSERT_TRUE(store_);
  }

  const TestStore& store() const { return *store_; }

  std::string add_staff(const std::string& name, MemberRow row = {}) {
    return insert_staff(store(), name, row);
  }
  std::string add_station(const std::string& name, bool archived = false) {
    return insert_station(store(), name, archived);
  }

  template <class... Args>
  void exec(std::string_view sql, const Args&... args) {
    testing::exec(store(), sql, args...);
  }
  template <class T, class... Args>
  T scalar(std::string_view sql, const Args&... args) {
    return testing::scalar<T>(store(), sql, args...);
  }

 private:
  TempDir dir_;
  std::optional<TestStore> store_;
};

}  // namespace kelpo::store::testing
