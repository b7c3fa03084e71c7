#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/query.hpp"

// Rows of the record tables: one record type, one input, and what reading it must give (the
// record, or a failure's status, path and message without its line and column). The tables run
// every row under a trace naming the record and the input.
namespace kelpo::core::testing {

struct Row {
  std::string label;
  std::function<void()> check;
};

inline void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    row.check();
  }
}

template <class T>
std::string label(std::string_view how, std::string_view input) {
  return std::string(json::descriptor<T>.name) + " " + std::string(how) + " " + std::string(input);
}

// The message of an array body with `count` elements for a record that takes another number;
// `record` is the rest of it ("CategoryInput with 2 elements").
inline std::string length(std::size_t count, std::string_view record) {
  return "invalid length " + std::to_string(count) + ", expected struct " + std::string(record);
}

// A request body that reads as `want`.
template <class T>
Row reads(std::string body, T want) {
  std::string name = label<T>("body", body);
  return {std::move(name), [body = std::move(body), want = std::move(want)] {
            auto got = json::read<T>(body);
            ASSERT_TRUE(got.has_value()) << got.error().api_message();
            EXPECT_TRUE(*got == want) << "read as " << json::write(*got);
          }};
}

// A request body that fails with this answer status, path and message.
template <class T>
Row fails(std::string body, int status, std::string path, std::string message) {
  std::string name = label<T>("body", body);
  return {std::move(name), [=] {
            auto got = json::read<T>(body);
            ASSERT_FALSE(got.has_value()) << "read as " << json::write(*got);
            EXPECT_EQ(got.error().status(), status);
            EXPECT_EQ(got.error().path.text(), path);
            EXPECT_EQ(got.error().message, message);
          }};
}

// A query string that reads as `want`.
template <class T>
Row query_reads(std::string query, T want) {
  std::string name = label<T>("query", query);
  return {std::move(name), [query = std::move(query), want = std::move(want)] {
            auto got = json::read_query<T>(query);
            ASSERT_TRUE(got.has_value()) << got.error().text();
            EXPECT_TRUE(*got == want) << "read as " << json::write(*got);
          }};
}

// A query string whose plain-text answer is `text`.
template <class T>
Row query_fails(std::string query, std::string text) {
  std::string name = label<T>("query", query);
  return {std::move(name), [=] {
            auto got = json::read_query<T>(query);
            ASSERT_FALSE(got.has_value()) << "read as " << json::write(*got);
            EXPECT_EQ(got.error().text(), text);
          }};
}

}  // namespace kelpo::core::testing
