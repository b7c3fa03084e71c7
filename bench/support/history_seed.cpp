#include "support/history_seed.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/id.hpp"
#include "support/raw_database.hpp"

namespace kelpo::bench {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
// Local hours: orders come from 08:00 to 20:00; shifts change at 13:00 and 18:00 and the last
// one closes at 23:00.
constexpr std::int64_t kFirstOrderHour = 8;
constexpr std::int64_t kLastOrderHour = 20;
constexpr std::int64_t kShiftStarts[] = {8, 13, 18};
constexpr std::int64_t kLastShiftCloses = 23;
constexpr int kOrdersPerTransaction = 1000;

// A statement with its values bound in order, stepped to its end.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  template <class... Values>
  void run(const Values&... values) {
    sqlite3_reset(statement_);
    int at = 0;
    (bind(++at, values), ...);
    const int rc = sqlite3_step(statement_);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) +
                               " in: " + sqlite3_sql(statement_));
    }
  }

 private:
  void bind(int at, std::int64_t value) { sqlite3_bind_int64(statement_, at, value); }
  void bind(int at, const std::string& value) {
    sqlite3_bind_text(statement_, at, value.c_str(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(text + " in: " + sql);
  }
}

// The whole hours east of UTC that put `now_ms` at 20:xx local, within the zones' range.
int evening_offset_hours(std::int64_t now_ms) {
  const int utc_hour = static_cast<int>((now_ms / kHourMs) % 24);
  int offset = 20 - utc_hour;
  if (offset > 14) offset -= 24;
  return offset;
}

// The zone database's name of a fixed offset: "Etc/GMT-3" is three hours east of UTC.
std::string zone_of(int offset_hours) {
  if (offset_hours == 0) return "Etc/GMT";
  return std::string("Etc/GMT") + (offset_hours > 0 ? "-" : "+") +
         std::to_string(std::abs(offset_hours));
}

}  // namespace

SeededHistory seed_history(const std::filesystem::path& file, const RecordedHistory& recorded,
                           std::int64_t size, std::int64_t now_ms) {
  sqlite3* db = open_raw_database(file);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close_v2);
  SeededHistory seeded;
  const int offset = evening_offset_hours(now_ms);
  const std::int64_t offset_ms = offset * kHourMs;
  seeded.zone = zone_of(offset);
  seeded.today_start = (now_ms + offset_ms) / kDayMs * kDayMs - offset_ms;
  seeded.open_shift_id = recorded.shift_id;
  Statement(db, "UPDATE location SET timezone = ?1").run(seeded.zone);

  std::vector<std::unique_ptr<SqlReplay>> replays;
  std::vector<int> weights;
  for (const RecordedVariant& variant : recorded.variants) {
    replays.push_back(std::make_unique<SqlReplay>(db, variant.statements, variant.since_ms,
                                                  std::vector<std::size_t>{}, variant.until_ms,
                                                  std::vector<std::string>{recorded.shift_id}));
    weights.push_back(variant.weight);
  }
  std::mt19937 random(20260101);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::uniform_real_distribution<double> jitter(0.0, 1.0);

  // The hub stamps an order and a payment with the shift open when they are written, so the
  // shifts open and close in turn as the days are written, the recorded one set aside until it
  // opens again as today's last.
  Statement open_shift(
      db,
      "INSERT INTO shift (id, number, device_id, opened_by, opening_float_cents, opened_at)"
      " SELECT ?1, ?2, device_id, opened_by, opening_float_cents, ?3 FROM shift WHERE id = ?4");
  Statement close_shift(db, "UPDATE shift SET closed_at = ?1, closed_by = opened_by WHERE id = ?2");
  Statement reopen_recorded_shift(
      db,
      "UPDATE shift SET number = ?1, opened_at = ?2, closed_at = NULL, closed_by = NULL"
      " WHERE id = ?3");

  const std::int64_t days = (size + kSeededOrdersPerDay - 1) / kSeededOrdersPerDay;
  std::uint64_t id_counter = 0;
  int in_transaction = 0;
  exec(db, "BEGIN IMMEDIATE");
  close_shift.run(std::int64_t{0}, recorded.shift_id);
  std::string open_id;
  std::int64_t open_closes = 0;
  for (std::int64_t day = 0; day < days; ++day) {
    const std::int64_t midnight = seeded.today_start - (days - 1 - day) * kDayMs;
    const bool today = day == days - 1;
    const std::int64_t orders = size * (day + 1) / days - size * day / days;
    if (today) seeded.today_orders = orders;
    const double gap = static_cast<double>((kLastOrderHour - kFirstOrderHour) * kHourMs) / orders;
    std::int64_t n = 0;
    for (std::size_t s = 0; s < std::size(kShiftStarts); ++s) {
      const std::int64_t opened = midnight + kShiftStarts[s] * kHourMs;
      const bool last = s + 1 == std::size(kShiftStarts);
      const std::int64_t next =
          midnight + (last ? kLastShiftCloses : kShiftStarts[s + 1]) * kHourMs;
      if (!open_id.empty()) close_shift.run(open_closes, open_id);
      ++seeded.shifts;
      if (today && last) {
        reopen_recorded_shift.run(seeded.shifts, opened, recorded.shift_id);
        open_id = recorded.shift_id;
      } else {
        open_id = core::id::format_v7(opened, id_counter++, random());
        open_shift.run(open_id, seeded.shifts, opened, recorded.shift_id);
      }
      open_closes = next;
      for (; n < orders; ++n) {
        const std::int64_t at = midnight + kFirstOrderHour * kHourMs +
                                static_cast<std::int64_t>((n + jitter(random)) * gap);
        if (!last && at >= next) break;
        const std::size_t kind = pick(random);
        SqlReplay& replay = *replays[kind];
        replay.set_pinned(0, open_id);
        replay.run_inside(at - recorded.variants[kind].since_ms);
        if (++in_transaction == kOrdersPerTransaction) {
          exec(db, "COMMIT");
          exec(db, "BEGIN IMMEDIATE");
          in_transaction = 0;
        }
      }
    }
  }
  exec(db, "COMMIT");
  replays.clear();  // their statements are finalized before the connection closes
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  return seeded;
}

}  // namespace kelpo::bench
