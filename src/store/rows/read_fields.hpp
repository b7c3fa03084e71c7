#pragma once

// Row records list their columns once, in `visit_fields(record, visit)`, calling
// `visit("column", record.field)` for each field in the order of the record's table. The
// reader below fills a record from that list through db::RowReader; tests walk the same
// list to show a record field by field.

#include <string_view>
#include <utility>

#include "store/db.hpp"

namespace kelpo::store::rows {

// Reads one result row into R by column name; the first failing column is the error.
template <class R>
db::Result<R> read_fields(const db::Row& row) {
  R record;
  db::RowReader reader(row);
  R::visit_fields(record,
                  [&reader](std::string_view column, auto& field) { reader.field(column, field); });
  return reader.finish(std::move(record));
}

}  // namespace kelpo::store::rows
