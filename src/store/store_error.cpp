#include "store/store_error.hpp"

namespace kelpo::store {

std::optional<StorageFault> StoreError::storage_fault() const {
  if (const auto* e = database(); e != nullptr && e->kind() == db::Error::Kind::Sqlite) {
    return storage_fault_of(e->sqlite_code());
  }
  if (const auto* e = database(); e != nullptr && e->kind() == db::Error::Kind::FilesGone) {
    return StorageFault::data_folder_gone;
  }
  if (const auto* e = io(); e != nullptr) return storage_fault_of(e->code);
  return std::nullopt;
}

std::string StoreError::text() const {
  switch (kind()) {
    case Kind::Database:
      return std::get<db::Error>(value_).text();
    case Kind::Migrate:
      return std::get<MigrateError>(value_).text;
    case Kind::Io:
      return std::get<IoError>(value_).text;
    case Kind::Json: {
      const auto& e = std::get<JsonError>(value_);
      return std::string("invalid JSON in ") + e.what + ": " + e.reader_message;
    }
  }
  return {};
}

}  // namespace kelpo::store
