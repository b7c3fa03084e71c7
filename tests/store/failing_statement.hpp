#pragma once

#include <sqlite3.h>

namespace kelpo::store::testing {

// A statement that fails the way a failing disk makes SQLite fail, with the result code the test
// names: once `add_failing_function` has run, every connection opened after it (in any store)
// knows `kelpo_fail(code)`, which fails its statement with `code`, as SQLite itself does (a
// SQLITE_FULL or SQLITE_IOERR there rolls the whole transaction back). A trigger that selects
// it makes a chosen write fail:
//   CREATE TRIGGER refuse BEFORE DELETE ON outbox BEGIN SELECT kelpo_fail(13); END
inline void add_failing_function() {
  static const int added = [] {
    const auto entry = [](sqlite3* db, char**, const sqlite3_api_routines*) -> int {
      return sqlite3_create_function_v2(
          db, "kelpo_fail", 1, SQLITE_UTF8, nullptr,
          [](sqlite3_context* context, int, sqlite3_value** args) {
            sqlite3_result_error_code(context, sqlite3_value_int(args[0]));
          },
          nullptr, nullptr, nullptr);
    };
    using Entry = int (*)(sqlite3*, char**, const sqlite3_api_routines*);
    return sqlite3_auto_extension(reinterpret_cast<void (*)()>(static_cast<Entry>(entry)));
  }();
  (void)added;
}

}  // namespace kelpo::store::testing
