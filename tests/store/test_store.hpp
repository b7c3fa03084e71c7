#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "store/db/transaction.hpp"
#include "store/read_view.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::testing {

// A migrated store as a test fixture holds it: read as a handler reads it (a ReadView) and
// written through begin(), without the fixture's users seeing the store's definition
// (store/store.hpp, which a test that needs more of the store includes itself). Moved freely;
// the view follows the store it owns.
class TestStore : public ReadView {
 public:
  // The store at `path`, opened with every migration; none, and a failure of the calling test,
  // when it does not open.
  static std::optional<TestStore> open(const std::filesystem::path& path);

  TestStore(TestStore&&) noexcept;
  TestStore& operator=(TestStore&&) noexcept;
  ~TestStore();

  // A write transaction on the writer, as Store::begin gives it.
  StoreResult<db::OwnedWriteTransaction> begin() const;
  // A single statement on a read connection, its text built at run time as a test's helpers
  // build it (a handler's view takes only a fixed read).
  template <class... Args>
  db::Query query(std::string_view sql, const Args&... args) const {
    return pool().query(sql, args...);
  }
  // The store itself, for a caller that takes one.
  const Store& handle() const { return *held_; }

 private:
  explicit TestStore(std::unique_ptr<Store> held);

  std::unique_ptr<Store> held_;
};

}  // namespace kelpo::store::testing
