#include "support/sql_replay.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/id.hpp"

namespace kelpo::bench {
namespace {

bool starts_with_word(std::string_view sql, std::string_view word) {
  while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) {
    sql.remove_prefix(1);
  }
  if (sql.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(sql[i])) != word[i]) return false;
  }
  return true;
}

// Transaction control, and the settings a fresh connection makes: not the work being measured.
bool transaction_control(std::string_view sql) {
  for (const auto word : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "PRAGMA"}) {
    if (starts_with_word(sql, word)) return true;
  }
  return false;
}

// Reads the literal SQLite's expanded text put where a parameter stood: NULL, a number, a quoted
// text with doubled quotes, or x'…' for a blob. Moves `at` past it.
SqlValue read_literal(std::string_view text, std::size_t& at) {
  SqlValue value;
  if (text.compare(at, 4, "NULL") == 0) {
    at += 4;
    return value;
  }
  if (text[at] == '\'') {
    value.kind = SqlValue::Kind::text;
    for (++at; at < text.size(); ++at) {
      if (text[at] == '\'') {
        if (at + 1 < text.size() && text[at + 1] == '\'') {
          value.bytes.push_back('\'');
          ++at;
          continue;
        }
        ++at;
        return value;
      }
      value.bytes.push_back(text[at]);
    }
    throw std::runtime_error("unterminated text in a recorded statement");
  }
  if (text[at] == 'x' || text[at] == 'X') {
    value.kind = SqlValue::Kind::blob;
    at += 2;
    while (at < text.size() && text[at] != '\'') {
      value.bytes.push_back(
          static_cast<char>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16)));
      at += 2;
    }
    ++at;
    return value;
  }
  const std::size_t begin = at;
  bool real = false;
  while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) ||
                              std::string_view("+-.eE").find(text[at]) != std::string_view::npos)) {
    if (!std::isdigit(static_cast<unsigned char>(text[at])) && text[at] != '-') real = true;
    ++at;
  }
  if (begin == at) throw std::runtime_error("unreadable value in a recorded statement");
  const std::string number(text.substr(begin, at - begin));
  if (real) {
    value.kind = SqlValue::Kind::real;
    value.real = std::strtod(number.c_str(), nullptr);
  } else {
    value.kind = SqlValue::Kind::integer;
    value.integer = std::strtoll(number.c_str(), nullptr, 10);
  }
  return value;
}

// Walks the statement's own text beside its expanded form; each parameter's value is what stands
// in its place. Quoted parts are the same in both and are skipped whole.
std::vector<SqlValue> bound_values(std::string_view sql, std::string_view expanded) {
  std::vector<SqlValue> values;
  std::size_t i = 0, j = 0;
  int next_number = 1;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      std::size_t end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == c) {
          if (end + 1 < sql.size() && sql[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      const std::size_t length = end + 1 - i;
      i += length;
      j += length;
      continue;
    }
    if (c == '?') {
      ++i;
      int number = next_number;
      if (i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i]))) {
        number = 0;
        while (i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i]))) {
          number = number * 10 + (sql[i++] - '0');
        }
      }
      next_number = std::max(next_number, number + 1);
      SqlValue value = read_literal(expanded, j);
      if (values.size() < static_cast<std::size_t>(number)) values.resize(number);
      values[number - 1] = std::move(value);
      continue;
    }
    if (j >= expanded.size() || expanded[j] != c) {
      throw std::runtime_error("a recorded statement does not match its expanded text");
    }
    ++i;
    ++j;
  }
  return values;
}

bool hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A UUIDv7 in its text form at `at`; its millisecond stamp, or -1.
std::int64_t uuid7_stamp(std::string_view text, std::size_t at) {
  if (at + 36 > text.size()) return -1;
  for (std::size_t k = 0; k < 36; ++k) {
    const char c = text[at + k];
    const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
    if (dash ? c != '-' : !hex(c)) return -1;
  }
  if (text[at + 14] != '7') return -1;
  const std::string ms = std::string(text.substr(at, 8)) + std::string(text.substr(at + 9, 4));
  return std::strtoll(ms.c_str(), nullptr, 16);
}

// The 13-digit decimal number at `at` (a Unix time in ms) when it stands alone, or -1.
std::int64_t stamp_number(std::string_view text, std::size_t at) {
  auto digit = [&](std::size_t k) {
    return k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])) != 0;
  };
  if (at > 0 && digit(at - 1)) return -1;
  for (std::size_t k = at; k < at + 13; ++k) {
    if (!digit(k)) return -1;
  }
  if (digit(at + 13)) return -1;
  return std::strtoll(std::string(text.substr(at, 13)).c_str(), nullptr, 10);
}

// A text or blob in segments: plain bytes, then a fresh id or a recorded time standing after them.
struct Segment {
  std::string bytes;
  int fresh = -1;          // index of the fresh id standing here, or -1
  int pinned = -1;         // index of the pinned id standing here, or -1
  std::int64_t time = -1;  // the recorded time standing here, moved with a pass, or -1
};

struct Param {
  SqlValue value;
  bool time = false;              // an integer within the recording's span
  std::vector<Segment> segments;  // empty: bound as recorded
  std::string built;
};

struct Step {
  sqlite3_stmt* statement = nullptr;
  std::vector<Param> params;
};

}  // namespace

void SqlRecorder::attach(sqlite3* db) {
  sqlite3_trace_v2(
      db, SQLITE_TRACE_STMT,
      [](unsigned type, void* self, void* statement, void* sql) {
        return on_trace(type, self, statement, sql);
      },
      this);
}

void SqlRecorder::start() {
  std::lock_guard lock(mutex_);
  statements_.clear();
  write_commits_.clear();
  recording_ = true;
}

std::size_t SqlRecorder::recorded() {
  std::lock_guard lock(mutex_);
  return statements_.size();
}

std::vector<std::size_t> SqlRecorder::write_commits() {
  std::lock_guard lock(mutex_);
  return write_commits_;
}

std::vector<RecordedStatement> SqlRecorder::stop() {
  std::lock_guard lock(mutex_);
  recording_ = false;
  return std::move(statements_);
}

int SqlRecorder::on_trace(unsigned, void* self, void* statement, void* sql) {
  auto& recorder = *static_cast<SqlRecorder*>(self);
  const std::string_view text(static_cast<const char*>(sql));
  auto* stmt = static_cast<sqlite3_stmt*>(statement);
  if ((starts_with_word(text, "COMMIT") || starts_with_word(text, "END")) &&
      sqlite3_txn_state(sqlite3_db_handle(stmt), nullptr) == SQLITE_TXN_WRITE) {
    std::lock_guard lock(recorder.mutex_);
    const std::size_t at = recorder.statements_.size();
    if (recorder.recording_ && at > 0 &&
        (recorder.write_commits_.empty() || recorder.write_commits_.back() != at)) {
      recorder.write_commits_.push_back(at);
    }
    return 0;
  }
  if (text.starts_with("--") || transaction_control(text)) return 0;
  {
    std::lock_guard lock(recorder.mutex_);
    if (!recorder.recording_) return 0;
  }
  char* expanded = sqlite3_expanded_sql(stmt);
  if (expanded == nullptr) return 0;
  RecordedStatement recorded{std::string(sqlite3_sql(stmt)), {}};
  recorded.params = bound_values(recorded.sql, expanded);
  sqlite3_free(expanded);
  std::lock_guard lock(recorder.mutex_);
  if (recorder.recording_) recorder.statements_.push_back(std::move(recorded));
  return 0;
}

struct SqlReplay::Impl {
  sqlite3* db = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> prepared;
  std::vector<Step> steps;
  std::size_t fresh_count = 0;
  std::vector<std::int64_t> fresh_stamps;  // the recorded id's ms, by fresh index
  std::vector<std::string> fresh;
  std::vector<std::size_t> commits_at;
  std::vector<std::string> pinned;  // what each pinned id is written as
  std::function<void()> before_begin;
  std::function<bool()> joins_next;
  bool open = false;  // a transaction left open for the next pass (group_with_next)
  std::uint64_t id_counter = 0;

  void make_fresh_ids(std::int64_t shift_ms);
  void bind_and_step(std::size_t at_step, std::int64_t shift_ms);

  sqlite3_stmt* prepare(const std::string& sql) {
    if (auto found = prepared.find(sql); found != prepared.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
    prepared.emplace(sql, statement);
    return statement;
  }

  void begin_transaction() {
    if (before_begin) before_begin();
    step(begin);
    open = true;
  }

  void commit_transaction() {
    step(commit);
    open = false;
  }

  // At a commit point: commit, unless the next piece joins this transaction.
  void commit_or_join() {
    if (joins_next && joins_next()) return;
    commit_transaction();
  }

  void step(sqlite3_stmt* statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
          (void)sqlite3_column_text(statement, c);
        }
      }
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sqlite3_sql(statement));
    }
  }
};

SqlReplay::SqlReplay(sqlite3* db, const std::vector<RecordedStatement>& statements,
                     std::int64_t since_ms, std::vector<std::size_t> commits_at,
                     std::int64_t until_ms, std::vector<std::string> pinned_ids)
    : impl_(std::make_unique<Impl>()) {
  impl_->db = db;
  impl_->pinned = pinned_ids;
  impl_->commits_at = std::move(commits_at);
  impl_->begin = impl_->prepare("BEGIN IMMEDIATE");
  impl_->commit = impl_->prepare("COMMIT");
  const auto in_span = [&](std::int64_t value) {
    return until_ms > 0 && value >= since_ms && value <= until_ms;
  };
  std::map<std::string, int, std::less<>> fresh_index;
  for (const auto& recorded : statements) {
    Step step{impl_->prepare(recorded.sql), {}};
    for (const auto& value : recorded.params) {
      Param param{value, value.kind == SqlValue::Kind::integer && in_span(value.integer), {}, {}};
      if (value.kind == SqlValue::Kind::text || value.kind == SqlValue::Kind::blob) {
        const std::string_view bytes = value.bytes;
        std::size_t plain = 0;
        bool any = false;
        for (std::size_t at = 0; at < bytes.size();) {
          const auto pin = std::find_if(pinned_ids.begin(), pinned_ids.end(), [&](const auto& id) {
            return !id.empty() && bytes.substr(at, id.size()) == id;
          });
          if (pin != pinned_ids.end()) {
            param.segments.push_back({std::string(bytes.substr(plain, at - plain)), -1,
                                      static_cast<int>(pin - pinned_ids.begin()), -1});
            any = true;
            at += pin->size();
            plain = at;
            continue;
          }
          if (const std::int64_t stamp = uuid7_stamp(bytes, at); stamp >= since_ms) {
            const std::string id(bytes.substr(at, 36));
            auto [slot, added] = fresh_index.emplace(id, static_cast<int>(fresh_index.size()));
            if (added) impl_->fresh_stamps.push_back(stamp);
            param.segments.push_back(
                {std::string(bytes.substr(plain, at - plain)), slot->second, -1, -1});
            any = true;
            at += 36;
            plain = at;
            continue;
          }
          if (const std::int64_t time = stamp_number(bytes, at); in_span(time)) {
            param.segments.push_back({std::string(bytes.substr(plain, at - plain)), -1, -1, time});
            any = true;
            at += 13;
            plain = at;
            continue;
          }
          ++at;
        }
        if (any) param.segments.push_back({std::string(bytes.substr(plain)), -1, -1, -1});
      }
      step.params.push_back(std::move(param));
    }
    impl_->steps.push_back(std::move(step));
  }
  impl_->fresh_count = fresh_index.size();
}

SqlReplay::~SqlReplay() {
  for (auto& [sql, statement] : impl_->prepared) sqlite3_finalize(statement);
}

void SqlReplay::before_each_transaction(std::function<void()> before) {
  impl_->before_begin = std::move(before);
}

void SqlReplay::group_with_next(std::function<bool()> joins) {
  impl_->joins_next = std::move(joins);
}

void SqlReplay::finish() {
  if (impl_->open) impl_->commit_transaction();
}

void SqlReplay::set_pinned(std::size_t n, std::string value) {
  impl_->pinned.at(n) = std::move(value);
}

std::size_t SqlReplay::statements() const { return impl_->steps.size(); }
std::size_t SqlReplay::fresh_ids() const { return impl_->fresh_count; }

void SqlReplay::Impl::make_fresh_ids(std::int64_t shift_ms) {
  fresh.resize(fresh_count);
  for (std::size_t n = 0; n < fresh_count; ++n) {
    // Unshifted ids come from the clock as the hub's would; shifted ones carry their moved time.
    fresh[n] = shift_ms == 0 ? core::id::new_id()
                             : core::id::format_v7(fresh_stamps[n] + shift_ms, id_counter++,
                                                   static_cast<std::uint32_t>(std::rand()));
  }
}

void SqlReplay::Impl::bind_and_step(std::size_t at_step, std::int64_t shift_ms) {
  Step& current = steps[at_step];
  sqlite3_clear_bindings(current.statement);
  for (std::size_t n = 0; n < current.params.size(); ++n) {
    Param& p = current.params[n];
    const int at = static_cast<int>(n + 1);
    const std::string* bytes = &p.value.bytes;
    if (!p.segments.empty()) {
      p.built.clear();
      for (const auto& segment : p.segments) {
        p.built += segment.bytes;
        if (segment.fresh >= 0) p.built += fresh[segment.fresh];
        if (segment.pinned >= 0) p.built += pinned[segment.pinned];
        if (segment.time >= 0) p.built += std::to_string(segment.time + shift_ms);
      }
      bytes = &p.built;
    }
    switch (p.value.kind) {
      case SqlValue::Kind::null:
        sqlite3_bind_null(current.statement, at);
        break;
      case SqlValue::Kind::integer:
        sqlite3_bind_int64(current.statement, at, p.value.integer + (p.time ? shift_ms : 0));
        break;
      case SqlValue::Kind::real:
        sqlite3_bind_double(current.statement, at, p.value.real);
        break;
      case SqlValue::Kind::text:
        sqlite3_bind_text(current.statement, at, bytes->data(), static_cast<int>(bytes->size()),
                          SQLITE_STATIC);
        break;
      case SqlValue::Kind::blob:
        sqlite3_bind_blob(current.statement, at, bytes->data(), static_cast<int>(bytes->size()),
                          SQLITE_STATIC);
        break;
    }
  }
  step(current.statement);
}

void SqlReplay::run() {
  impl_->make_fresh_ids(0);
  try {
    if (!impl_->open) impl_->begin_transaction();
    auto next_commit = impl_->commits_at.begin();
    for (std::size_t at_step = 0; at_step < impl_->steps.size(); ++at_step) {
      while (next_commit != impl_->commits_at.end() && *next_commit == at_step) {
        impl_->commit_or_join();
        if (!impl_->open) impl_->begin_transaction();
        ++next_commit;
      }
      impl_->bind_and_step(at_step, 0);
    }
    impl_->commit_or_join();
  } catch (...) {
    sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    impl_->open = false;
    throw;
  }
}

void SqlReplay::run_inside(std::int64_t shift_ms) {
  impl_->make_fresh_ids(shift_ms);
  for (std::size_t at_step = 0; at_step < impl_->steps.size(); ++at_step) {
    impl_->bind_and_step(at_step, shift_ms);
  }
}

}  // namespace kelpo::bench
