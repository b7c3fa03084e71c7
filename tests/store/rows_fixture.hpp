#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/own_statements.hpp"
#include "store/temp_dir.hpp"
#include "store/test_store.hpp"

namespace kelpo::store::testing {

// Shows a row record as "column=value ..." in the order of its fields: texts in quotes, an
// absent value as null, so that a test compares a whole record with one expected line.
class FieldPrinter {
 public:
  void operator()(std::string_view column, const std::string& value) {
    add(column, "'" + value + "'");
  }
  void operator()(std::string_view column, const std::optional<std::string>& value) {
    add(column, value ? "'" + *value + "'" : "null");
  }
  void operator()(std::string_view column, std::int64_t value) {
    add(column, std::to_string(value));
  }
  void operator()(std::string_view column, const std::optional<std::int64_t>& value) {
    add(column, value ? std::to_string(*value) : "null");
  }
  void operator()(std::string_view column, bool value) { add(column, value ? "true" : "false"); }
  void operator()(std::string_view column, const std::optional<bool>& value) {
    add(column, value ? (*value ? "true" : "false") : "null");
  }

  const std::string& text() const { return text_; }

 private:
  void add(std::string_view column, const std::string& value) {
    if (!text_.empty()) text_ += ' ';
    text_ += column;
    text_ += '=';
    text_ += value;
  }
  std::string text_;
};

template <class R>
std::string show(const R& record) {
  FieldPrinter printer;
  R::visit_fields(record, printer);
  return printer.text();
}

// A store opened on a fresh file with every migration applied.
class MigratedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TestStore::open(dir_ / "kelpo.db");
    ASSERT_TRUE(store_);
  }

  // Runs `sql` in a write transaction of its own (the read connections refuse writes).
  void exec(std::string_view sql) {
    auto tx = store_->begin();
    ASSERT_TRUE(tx) << tx.error().text();
    db::Connection& writer = *tx;
    // A fixture plants rows the program would refuse, so its statements are the connection's own.
    auto done = testing::run_own(writer, sql);
    ASSERT_TRUE(done) << done.error().text();
    auto committed = tx->commit();
    ASSERT_TRUE(committed) << committed.error().text();
  }

  TempDir dir_;
  std::optional<TestStore> store_;
};

}  // namespace kelpo::store::testing
