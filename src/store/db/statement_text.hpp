#pragma once

// What a statement's text does, read where it is written (at build time): the checks behind
// store::ReadStatement and db::WriteStatement, which refuse at build time a constant text that
// the handle it is given to must not run.

#include <array>
#include <cstddef>
#include <string_view>

namespace kelpo::store::db::statement_text {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool same_word(std::string_view word, std::string_view upper_word) {
  if (word.size() != upper_word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (upper(word[i]) != upper_word[i]) return false;
  }
  return true;
}

// The words of `text` outside parentheses, quotes and comments, in order, to the first `;`;
// calls `seen(word)` on each until it answers false.
template <class Seen>
constexpr void top_level_words(std::string_view text, Seen seen) {
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < text.size() && text[i] != close; ++i) {
      }
      ++i;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      for (; i < text.size() && text[i] != '\n'; ++i) {
      }
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      for (i += 2; i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/'); ++i) {
      }
      i += 2;
    } else if (c == '(') {
      ++depth, ++i;
    } else if (c == ')') {
      --depth, ++i;
    } else if (c == ';' && depth == 0) {
      return;
    } else if (is_word_char(c)) {
      const std::size_t start = i;
      for (; i < text.size() && is_word_char(text[i]); ++i) {
      }
      if (depth == 0 && !seen(text.substr(start, i - start))) return;
    } else {
      ++i;
    }
  }
}

// The first word of the statement (empty when it has none).
constexpr std::string_view first_word(std::string_view text) {
  std::string_view first;
  top_level_words(text, [&first](std::string_view word) {
    first = word;
    return false;
  });
  return first;
}

constexpr bool is_one_of(std::string_view word, const auto& words) {
  for (std::string_view candidate : words) {
    if (same_word(word, candidate)) return true;
  }
  return false;
}

// A read: SELECT, or WITH whose statement after its tables is a SELECT or VALUES (a common
// table expression may lead an INSERT, UPDATE, DELETE or REPLACE too).
constexpr bool reads(std::string_view text) {
  const std::string_view first = first_word(text);
  if (same_word(first, "SELECT")) return true;
  if (!same_word(first, "WITH")) return false;
  constexpr std::array<std::string_view, 2> kReads{"SELECT", "VALUES"};
  constexpr std::array<std::string_view, 4> kWrites{"INSERT", "UPDATE", "DELETE", "REPLACE"};
  bool read = false;
  top_level_words(text, [&](std::string_view word) {
    read = is_one_of(word, kReads);
    return !read && !is_one_of(word, kWrites);  // the statement's own verb ends the search
  });
  return read;
}

// A statement that begins, ends or marks a transaction, sets a pragma or attaches a file: the
// work of the one that holds the transaction or the connection, never of the code it hands it.
constexpr bool controls(std::string_view text) {
  constexpr std::array<std::string_view, 10> kControls{"BEGIN",     "COMMIT",  "END",    "ROLLBACK",
                                                       "SAVEPOINT", "RELEASE", "PRAGMA", "ATTACH",
                                                       "DETACH",    "VACUUM"};
  return is_one_of(first_word(text), kControls);
}

}  // namespace kelpo::store::db::statement_text
