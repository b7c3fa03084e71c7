#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "store/direct_rows.hpp"
#include "store/rows/devices.hpp"
#include "store/rows/stations.hpp"
#include "store/rows_fixture.hpp"

namespace kelpo::store {
namespace {

using testing::MigratedStoreTest;
using testing::show;

// A station row made up in the SELECT, with one column's expression replaced (or, given
// an empty expression, left out).
std::string station_select(std::string_view column, std::string_view expression) {
  const std::pair<std::string_view, std::string_view> columns[] = {
      {"id", "'st'"},   {"name", "'Bar'"},         {"sort", "4"},         {"is_fallback", "0"},
      {"is_open", "1"}, {"when_closed", "'hide'"}, {"warn_minutes", "8"}, {"late_minutes", "15"},
  };
  std::string sql = "SELECT 'ignored' AS extra";
  for (const auto& [name, value] : columns) {
    const std::string_view used = name == column ? expression : value;
    if (used.empty()) continue;
    sql += ", ";
    sql += used;
    sql += " AS ";
    sql += name;
  }
  return sql;
}

using RowDecodeTest = MigratedStoreTest;

TEST_F(RowDecodeTest, ValuesMustHaveTheStorageClassOfTheirFieldsKind) {
  struct Case {
    std::string_view column;
    std::string_view expression;
    std::string expected;  // the record shown, or the error's text
  };
  const std::string normal =
      "id='st' name='Bar' sort=4 is_fallback=false is_open=true when_closed='hide' "
      "warn_minutes=8 late_minutes=15";
  const Case cases[] = {
      {"", "", normal},
      {"id", "7",
       "error occurred while decoding column \"id\": mismatched types; expected TEXT, found "
       "INTEGER"},
      {"name", "x'00'",
       "error occurred while decoding column \"name\": mismatched types; expected TEXT, found "
       "BLOB"},
      {"sort", "1.5",
       "error occurred while decoding column \"sort\": mismatched types; expected INTEGER, found "
       "REAL"},
      {"is_open", "'1'",
       "error occurred while decoding column \"is_open\": mismatched types; expected INTEGER, "
       "found TEXT"},
      {"late_minutes", "", "no column found for name: late_minutes"},
      {"when_closed", "NULL",
       "id='st' name='Bar' sort=4 is_fallback=false is_open=true when_closed='' "
       "warn_minutes=8 late_minutes=15"},
      {"sort", "NULL",
       "id='st' name='Bar' sort=0 is_fallback=false is_open=true when_closed='hide' "
       "warn_minutes=8 late_minutes=15"},
      {"is_fallback", "2",
       "id='st' name='Bar' sort=4 is_fallback=true is_open=true when_closed='hide' "
       "warn_minutes=8 late_minutes=15"},
      {"is_open", "-1", normal},
      {"is_open", "NULL",
       "id='st' name='Bar' sort=4 is_fallback=false is_open=false when_closed='hide' "
       "warn_minutes=8 late_minutes=15"},
  };
  auto conn = store_->acquire();
  ASSERT_TRUE(conn);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " as " + std::string(c.expression));
    auto row = conn->query(station_select(c.column, c.expression)).fetch_one<StationRow>();
    EXPECT_EQ(row ? show(*row) : row.error().text(), c.expected);
  }
}

TEST_F(RowDecodeTest, ColumnNamesMatchByTheirBytesAndTheFirstBadFieldIsReported) {
  auto conn = store_->acquire();
  ASSERT_TRUE(conn);
  std::string capital = station_select("name", "");
  capital += ", 'Bar' AS Name";
  auto row = conn->query(capital).fetch_one<StationRow>();
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().text(), "no column found for name: name");

  // `id` comes before `sort` in the record, so its failure is the one reported.
  auto two_bad = conn->query("SELECT 1 AS id, 'n' AS name, 1.5 AS sort").fetch_one<StationRow>();
  ASSERT_FALSE(two_bad);
  EXPECT_EQ(two_bad.error().kind(), db::Error::Kind::ColumnDecode);
  EXPECT_EQ(two_bad.error().message(), "id");
}

TEST_F(RowDecodeTest, AListFailsWholeOnItsFirstBadRowAndAnEmptyResultReadsNoColumn) {
  auto conn = store_->acquire();
  ASSERT_TRUE(conn);
  auto none = conn->query("SELECT id FROM station").fetch_all<StationRow>();
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());

  testing::exec(
      *store_,
      "INSERT INTO station (id, name, created_at, updated_at) VALUES ('st-1', 'Bar', 1, 1)");
  auto one = conn->query("SELECT id FROM station").fetch_all<StationRow>();
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().text(), "no column found for name: name");

  auto mixed = conn->query(station_select("sort", "column1") + " FROM (VALUES (1), (2.5), (3))")
                   .fetch_all<StationRow>();
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message(), "sort");
}

// A stored kind the program does not know is read without error, and the device it names
// reaches no route: it must not read as a kind that has access.
TEST_F(RowDecodeTest, UnknownStoredEnumerationTextsReadAsTheirStandIns) {
  struct Case {
    std::string_view kind;
    core::DeviceKind expected;
  };
  const Case cases[] = {
      {"register", core::DeviceKind::Register},
      {"table", core::DeviceKind::Table},
      {"admin", core::DeviceKind::None},
      {"Register", core::DeviceKind::None},
      {"", core::DeviceKind::None},
      {"kds ", core::DeviceKind::None},
  };
  auto conn = store_->acquire();
  ASSERT_TRUE(conn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto row = conn->query(
                       "SELECT 'd' AS id, 'n' AS name, ?1 AS kind, NULL AS paired_by_name, "
                       "NULL AS last_seen_at, NULL AS last_ip, 1 AS created_at, "
                       "NULL AS table_id, NULL AS table_name, 'tablet' AS order_mode",
                       c.kind)
                   .fetch_one<DeviceRow>();
    ASSERT_TRUE(row) << row.error().text();
    EXPECT_EQ(row->kind, c.kind);
    const core::Device device = std::move(*row).record();
    EXPECT_EQ(device.kind, c.expected);
    EXPECT_EQ(device.order_mode, core::OrderMode::Confirm);
  }

  auto station = conn->query(station_select("when_closed", "'HIDE'")).fetch_one<StationRow>();
  ASSERT_TRUE(station) << station.error().text();
  EXPECT_EQ(std::move(*station).record().when_closed, core::WhenClosed::Reroute);
}

}  // namespace
}  // namespace kelpo::store
