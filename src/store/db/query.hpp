#pragma once

// Statements and their rows: a prepared `Query` with its arguments bound to ?1..?N in order,
// one result `Row` read by column NAME with storage-class checks, and the row records
// (`visit_fields`) that `RowReader`/`read_record` fill field by field, stopping at the first
// error. A query and its rows are used on the thread that holds their connection.

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "store/db/errors.hpp"

struct sqlite3_stmt;

namespace kelpo::store::db {

// Bytes bound as a BLOB.
struct Blob {
  std::span<const std::uint8_t> bytes;
};

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

int bind_null(sqlite3_stmt* stmt, int index);
int bind_int(sqlite3_stmt* stmt, int index, std::int64_t value);
int bind_double(sqlite3_stmt* stmt, int index, double value);
int bind_text(sqlite3_stmt* stmt, int index, std::string_view value);
int bind_blob(sqlite3_stmt* stmt, int index, std::span<const std::uint8_t> value);

template <class T>
int bind_arg(sqlite3_stmt* stmt, int index, const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t> || std::is_same_v<U, std::nullopt_t>) {
    return bind_null(stmt, index);
  } else if constexpr (is_optional<U>) {
    return value ? bind_arg(stmt, index, *value) : bind_null(stmt, index);
  } else if constexpr (std::is_same_v<U, bool>) {
    return bind_int(stmt, index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<U>) {
    if constexpr (std::is_unsigned_v<U> && sizeof(U) >= sizeof(std::int64_t)) {
      if (value > static_cast<U>(std::numeric_limits<std::int64_t>::max())) {
        core::fault("integer argument does not fit a database integer");
      }
    }
    return bind_int(stmt, index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<U>) {
    return bind_double(stmt, index, static_cast<double>(value));
  } else if constexpr (std::is_same_v<U, Blob>) {
    return bind_blob(stmt, index, value.bytes);
  } else if constexpr (std::is_same_v<U, std::vector<std::uint8_t>>) {
    return bind_blob(stmt, index, value);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return bind_text(stmt, index, std::string_view(value));
  } else {
    static_assert(sizeof(U) == 0, "this type cannot be bound to a statement");
  }
}
}  // namespace detail

class Connection;

// One result row. Valid only while the query that produced it sits on that row.
//
// Column kinds and what `get<T>` accepts (a value of any other storage class fails):
//   std::string                     TEXT (valid UTF-8); NULL reads as ""
//   std::optional<std::string>      TEXT; NULL reads as absent
//   std::int64_t                    INTEGER; NULL reads as 0
//   std::optional<std::int64_t>     INTEGER; NULL reads as absent
//   bool                            INTEGER, true when not 0; NULL reads as false
//   std::optional<bool>             INTEGER; NULL reads as absent
//   std::vector<std::uint8_t>       BLOB; NULL reads as empty
//   std::optional<std::vector<std::uint8_t>>  BLOB; NULL reads as absent
// Column names match byte for byte: "Name" does not serve "name".
class Row {
 public:
  template <class T>
  Result<T> get(std::string_view column) const {
    auto index = index_of(column);
    if (!index) return std::unexpected(std::move(index).error());
    return get_at<T>(*index);
  }

  template <class T>
  Result<T> get_at(int index) const;

  Result<int> index_of(std::string_view column) const;
  int column_count() const { return static_cast<int>(names_->size()); }
  std::string_view column_name(int index) const { return (*names_)[index]; }

 private:
  friend class Query;
  Row(sqlite3_stmt* stmt, const std::vector<std::string_view>* names)
      : stmt_(stmt), names_(names) {}

  sqlite3_stmt* stmt_;
  const std::vector<std::string_view>* names_;
};

template <>
Result<std::string> Row::get_at<std::string>(int index) const;
template <>
Result<std::optional<std::string>> Row::get_at<std::optional<std::string>>(int index) const;
template <>
Result<std::int64_t> Row::get_at<std::int64_t>(int index) const;
template <>
Result<std::optional<std::int64_t>> Row::get_at<std::optional<std::int64_t>>(int index) const;
template <>
Result<bool> Row::get_at<bool>(int index) const;
template <>
Result<std::optional<bool>> Row::get_at<std::optional<bool>>(int index) const;
template <>
Result<std::vector<std::uint8_t>> Row::get_at<std::vector<std::uint8_t>>(int index) const;
template <>
Result<std::optional<std::vector<std::uint8_t>>>
Row::get_at<std::optional<std::vector<std::uint8_t>>>(int index) const;

// Reads a row record field by field; the field's C++ type picks the column kind (see Row).
// The first failing field ends the read and `finish` returns that error.
class RowReader {
 public:
  explicit RowReader(const Row& row) : row_(row) {}

  template <class T>
  RowReader& field(std::string_view column, T& out) {
    if (error_) return *this;
    auto value = row_.get<T>(column);
    if (value) {
      out = std::move(*value);
    } else {
      error_ = std::move(value).error();
    }
    return *this;
  }

  template <class T>
  Result<T> finish(T&& record) {
    if (error_) return std::unexpected(std::move(*error_));
    return std::forward<T>(record);
  }

 private:
  const Row& row_;
  std::optional<Error> error_;
};

// A row record lists its columns once, in `visit_fields(record, visit)`, calling
// `visit("column", record.field)` for each field in the order of its query; tests walk the
// same list to show a record field by field. A row of the store holds its core record and
// visits into the record's members (docs/architecture.md, "Row mapping"). The fetch calls below
// read such a record straight from a row:
//
//   struct CategoryRow {
//     core::Category category;
//     template <class Self, class Visit>
//     static void visit_fields(Self& r, Visit&& visit) {
//       visit("id", r.category.id);
//       visit("sort", r.category.sort);
//     }
//   };
//   auto rows = conn.query("SELECT id, sort FROM category").fetch_all<CategoryRow>();
template <class R>
concept FieldRecord = std::default_initializable<R> && requires(R& record) {
  R::visit_fields(record, [](std::string_view, auto&) {});
};

// Reads one result row into R by column name; the first failing column is the error.
template <FieldRecord R>
Result<R> read_record(const Row& row) {
  R record;
  RowReader reader(row);
  R::visit_fields(record,
                  [&reader](std::string_view column, auto& field) { reader.field(column, field); });
  return reader.finish(std::move(record));
}

// A prepared statement with its arguments bound; run it once with one of the fetch or
// execute calls. A failure to prepare or bind is kept and returned by that call. The statement
// usually comes from its connection's cache and goes back to it, reset, as soon as that call
// returns (or when a query never run is dropped): a query kept past its run, as a temporary is
// until the end of its full expression, touches its connection no more. That matters past a
// commit, when the connection may already be another thread's (the writer's next caller).
class Query {
 public:
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  Query(const Query&) = delete;
  ~Query();

  // Runs the statement to its end; answers the number of rows it changed.
  Result<std::uint64_t> execute();

  // Every row through `from_row` (a callable `Result<T>(const Row&)`), in the query's order.
  // The first row that fails ends the call with that error; no partial list is returned.
  template <class F>
  auto fetch_all(F&& from_row)
      -> Result<std::vector<typename std::invoke_result_t<F&, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F&, const Row&>::value_type;
    const RunEnd end{*this};
    std::vector<T> out;
    for (;;) {
      auto more = step();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return out;
      auto record = from_row(current_row());
      if (!record) return std::unexpected(std::move(record).error());
      out.push_back(std::move(*record));
    }
  }

  // The first row, or nothing when the query yields none. Reads no other row.
  template <class F>
  auto fetch_optional(F&& from_row)
      -> Result<std::optional<typename std::invoke_result_t<F&, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F&, const Row&>::value_type;
    const RunEnd end{*this};
    auto more = step();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return std::optional<T>{};
    auto record = from_row(current_row());
    if (!record) return std::unexpected(std::move(record).error());
    return std::optional<T>(std::move(*record));
  }

  // The first row; no row is the RowNotFound error.
  template <class F>
  auto fetch_one(F&& from_row)
      -> Result<typename std::invoke_result_t<F&, const Row&>::value_type> {
    auto first = fetch_optional(std::forward<F>(from_row));
    if (!first) return std::unexpected(std::move(first).error());
    if (!*first) return std::unexpected(Error::row_not_found());
    return std::move(**first);
  }

  // The same three calls reading each row into the row record R (see FieldRecord).
  template <FieldRecord R>
  Result<std::vector<R>> fetch_all() {
    return fetch_all(read_record<R>);
  }
  template <FieldRecord R>
  Result<std::optional<R>> fetch_optional() {
    return fetch_optional(read_record<R>);
  }
  template <FieldRecord R>
  Result<R> fetch_one() {
    return fetch_one(read_record<R>);
  }

  // The first column of the first row, read as T (see Row); no row is RowNotFound.
  template <class T>
  Result<T> fetch_scalar() {
    return fetch_one([](const Row& row) { return row.get_at<T>(0); });
  }

  // The first column of the first row, or nothing when the query yields no row.
  template <class T>
  Result<std::optional<T>> fetch_optional_scalar() {
    return fetch_optional([](const Row& row) { return row.get_at<T>(0); });
  }

  // Calls `on_row` (a callable `Result<void>(const Row&)`) for each row as it arrives.
  template <class F>
  Result<void> for_each(F&& on_row) {
    const RunEnd end{*this};
    for (;;) {
      auto more = step();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return {};
      auto done = on_row(current_row());
      if (!done) return std::unexpected(std::move(done).error());
    }
  }

 private:
  friend class Connection;
  Query(Connection& connection, std::string_view sql, std::shared_ptr<void> keep_alive);
  explicit Query(Error error);

  template <class... Args>
  void bind_all(const Args&... args) {
    if (error_ || stmt_ == nullptr) return;
    check_argument_count(static_cast<int>(sizeof...(Args)));
    int index = 0;
    ((error_ ? void() : check_bind(detail::bind_arg(stmt_, ++index, args))), ...);
  }
  // Gives the statement back to the cache, or finalizes one of its own; a later run faults.
  void release_statement();
  // Ends the run when the run call returns, whichever way it returns.
  struct RunEnd {
    Query& query;
    ~RunEnd() { query.release_statement(); }
  };
  void check_argument_count(int given);
  void check_bind(int rc);
  Result<bool> step();
  Row current_row();

  // Declared first so that it is released last: the statement is finalized before the
  // pooled connection it runs on goes back to the pool.
  std::shared_ptr<void> keep_alive_;
  Connection* connection_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;  // the statement belongs to the connection's cache
  std::optional<Error> error_;
  std::vector<std::string_view> names_;
  bool names_read_ = false;

  template <class... Args>
  friend Query make_query(Connection&, std::string_view, std::shared_ptr<void>, const Args&...);
  friend Query failed_query(Error);
};

template <class... Args>
Query make_query(Connection& connection, std::string_view sql, std::shared_ptr<void> keep_alive,
                 const Args&... args) {
  Query query(connection, sql, std::move(keep_alive));
  query.bind_all(args...);
  return query;
}
Query failed_query(Error error);

}  // namespace kelpo::store::db
