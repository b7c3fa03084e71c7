#include "store/test_store.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "store/store.hpp"

namespace kelpo::store::testing {

std::optional<TestStore> TestStore::open(const std::filesystem::path& path) {
  auto opened = Store::open(path);
  if (!opened) {
    ADD_FAILURE() << opened.error().text();
    return std::nullopt;
  }
  return TestStore(std::make_unique<Store>(std::move(*opened)));
}

// The view is taken before the store moves into place: the store it points at is the one held.
TestStore::TestStore(std::unique_ptr<Store> held) : ReadView(*held), held_(std::move(held)) {}
TestStore::TestStore(TestStore&&) noexcept = default;
TestStore& TestStore::operator=(TestStore&&) noexcept = default;
TestStore::~TestStore() = default;

StoreResult<db::OwnedWriteTransaction> TestStore::begin() const { return held_->begin(); }

}  // namespace kelpo::store::testing
