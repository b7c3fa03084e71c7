#pragma once

// The tests' own right to run control statements on a store's connections, which refuse them
// from anyone else (db::ConnectOptions::refuse_control): a pragma that bounds the file to play a
// full disk, a constraint switched off to plant a damaged row, a checkpoint forced.

#include <string_view>

#include "store/db/connection.hpp"

namespace kelpo::store::db {

struct ControlKeyForTests {
  static ControlKey key() { return ControlKey{}; }
};

}  // namespace kelpo::store::db

namespace kelpo::store::testing {

// Runs `sql` (one or more statements) as the connection's own.
inline db::Result<void> run_own(db::Connection& connection, std::string_view sql) {
  return connection.run_control(db::ControlKeyForTests::key(), sql);
}

// While it lives, every statement on `connection` is the connection's own.
struct OwnStatements : db::Connection::OwnStatements {
  explicit OwnStatements(db::Connection& connection)
      : db::Connection::OwnStatements(connection, db::ControlKeyForTests::key()) {}
};

}  // namespace kelpo::store::testing
