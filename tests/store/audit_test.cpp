#include "store/audit.hpp"

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store::audit {
namespace {

class AuditLog : public testing::StaffStoreTest {
 protected:
  void write(std::string_view action, std::int64_t at, NewAuditEntry entry = {}) {
    entry.action = action;
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(record(*tx, entry, at));
    ASSERT_TRUE(tx->commit());
  }

  std::vector<std::string> page(PageBound bound, std::int64_t limit) {
    auto entries = list(*store().acquire(), bound, limit);
    EXPECT_TRUE(entries) << entries.error().text();
    std::vector<std::string> actions;
    if (entries) {
      for (const auto& e : *entries) actions.push_back(e.action);
    }
    return actions;
  }

  static constexpr std::int64_t kNoBound = INT64_MAX;
};

TEST_F(AuditLog, RecordsWithNamesAndSortedCompactDetails) {
  const std::string cal = add_staff("Cal");
  const std::string mia = add_staff("Mia", {.role = "manager"});
  core::json::Json details = core::json::Json::object();
  details["reason"] = nullptr;
  details["permission"] = "refund";
  write("override.granted", kT0, {.staff_id = cal, .approved_by = mia, .details = details});
  write("drawer.opened", kT0 + 1);
  exec("UPDATE staff SET name = 'Mia R' WHERE id = ?", mia);

  EXPECT_EQ(scalar<std::string>("SELECT details FROM audit_log WHERE action = 'override.granted'"),
            R"({"permission":"refund","reason":null})");
  auto entries = list(*store().acquire(), {kNoBound, std::nullopt}, 50);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const AuditEntry& bare = (*entries)[0];
  EXPECT_EQ(bare.action, "drawer.opened");
  EXPECT_EQ(bare.staff_id, std::nullopt);
  EXPECT_EQ(bare.staff_name, std::nullopt);
  EXPECT_EQ(core::json::to_compact(bare.details), "{}");
  const AuditEntry& granted = (*entries)[1];
  EXPECT_EQ(granted.staff_name, "Cal");
  EXPECT_EQ(granted.approver_name, "Mia R");  // names as they are now
  EXPECT_EQ(granted.details, details);
  EXPECT_EQ(granted.created_at, kT0);
}

TEST_F(AuditLog, PagesByTimeThenIdWithoutLosingSameMillisecondRows) {
  for (const char* action : {"a", "b", "c", "d"}) write(action, kT0);  // ids ascend: a < ... < d
  write("later", kT0 + 5);
  write("earlier", kT0 - 5);
  EXPECT_EQ(page({kNoBound, std::nullopt}, 3), (std::vector<std::string>{"later", "d", "c"}));

  auto first = list(*store().acquire(), {kNoBound, std::nullopt}, 3);
  ASSERT_TRUE(first);
  const AuditEntry& last = first->back();
  // The next page continues after (time, id) of the last entry shown...
  EXPECT_EQ(page({last.created_at, last.id}, 3), (std::vector<std::string>{"b", "a", "earlier"}));
  // ...while a bound by time alone stays strict and skips the rest of that millisecond.
  EXPECT_EQ(page({last.created_at, std::nullopt}, 3), (std::vector<std::string>{"earlier"}));
}

TEST_F(AuditLog, RolledBackRowDoesNotAppear) {
  {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(record(*tx, {.action = "staff.updated"}, kT0));
  }
  EXPECT_TRUE(page({kNoBound, std::nullopt}, 50).empty());
}

TEST_F(AuditLog, UnknownStaffIdFailsTheWrite) {
  auto tx = store().begin();
  ASSERT_TRUE(tx);
  EXPECT_FALSE(record(*tx, {.action = "x", .staff_id = "nobody"}, kT0));
}

}  // namespace
}  // namespace kelpo::store::audit
