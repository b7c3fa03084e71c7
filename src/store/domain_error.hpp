#pragma once

#include <optional>
#include <string>
#include <utility>

#include "store/store_error.hpp"

namespace kelpo::store {

// Why a store operation refused or failed: one kind of the operation's own enum, with the text
// that kind names (an id, a noun, a reason; empty for most), or the store failure that stopped
// it, under the kind `store` that every such enum ends with. Database and store errors convert
// implicitly, so an operation returns them as they come, like a `StoreResult`.
template <class KindEnum>
class DomainError {
 public:
  using Kind = KindEnum;

  DomainError(Kind kind, std::string what = {}) : kind_(kind), what_(std::move(what)) {}
  DomainError(StoreError error) : kind_(Kind::store), store_(std::move(error)) {}
  DomainError(db::Error error) : DomainError(StoreError(std::move(error))) {}

  Kind kind() const { return kind_; }
  const std::string& what() const { return what_; }
  // The failure behind the kind `store`; null for every other kind.
  const StoreError* store() const { return store_ ? &*store_ : nullptr; }

 private:
  Kind kind_;
  std::string what_;
  std::optional<StoreError> store_;
};

}  // namespace kelpo::store
