#pragma once

// Early return on a failed std::expected, as `?` does elsewhere. The error converts to the
// calling function's error type (db::Error converts to StoreError, StoreError to a domain
// error with a store case).
//
//   KELPO_TRY(tx.query("DELETE FROM category_printer").execute());
//   KELPO_TRY_ASSIGN(auto rows, conn.query(sql, id).fetch_all<StationRow>());
//   KELPO_TRY_ASSIGN(location, setup::location(tx));   // assigns to an existing variable

#include <expected>
#include <utility>

#define KELPO_TRY_CONCAT_INNER(a, b) a##b
#define KELPO_TRY_CONCAT(a, b) KELPO_TRY_CONCAT_INNER(a, b)

#define KELPO_TRY(expr)                                                 \
  do {                                                                  \
    auto&& kelpo_try_result_ = (expr);                                  \
    if (!kelpo_try_result_) {                                           \
      return ::std::unexpected(::std::move(kelpo_try_result_).error()); \
    }                                                                   \
  } while (false)

#define KELPO_TRY_ASSIGN(lhs, expr) \
  KELPO_TRY_ASSIGN_IMPL(KELPO_TRY_CONCAT(kelpo_try_value_, __LINE__), lhs, expr)

#define KELPO_TRY_ASSIGN_IMPL(tmp, lhs, expr)                   \
  auto tmp = (expr);                                            \
  if (!tmp) return ::std::unexpected(::std::move(tmp).error()); \
  lhs = ::std::move(*tmp)
