#include "store/staff/staff_changes.hpp"

#include <gtest/gtest.h>

#include "store/events.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store::staff {
namespace {

using core::Role;
using Kind = StaffError::Kind;

using Patch = StaffChange;

class StaffChanges : public testing::StaffStoreTest {
 protected:
  void SetUp() override {
    StaffStoreTest::SetUp();
    owner_ = add_staff("Olga", {.role = "owner"});
    manager_ = add_staff("Mia", {.role = "manager"});
    cashier_ = add_staff("Cal", {.pin_hash = "old-hash"});
  }

  Actor as_owner() const { return {owner_, Role::Owner}; }
  Actor as_manager() const { return {manager_, Role::Manager}; }

  // Runs one change in its own transaction; commits when it succeeds.
  template <class F>
  StaffResult<core::Staff> run(F&& change) {
    auto tx = store().begin();
    EXPECT_TRUE(tx);
    auto result = change(*tx);
    if (result) {
      EXPECT_TRUE(tx->commit());
    }
    return result;
  }

  StaffResult<core::Staff> update(const std::string& id, const Patch& patch, Actor actor,
                                  std::optional<std::string_view> hash = std::nullopt) {
    return run([&](db::WriteTransaction& tx) {
      return update_staff(tx, id, patch, hash, actor, kT0 + 50);
    });
  }

  StaffResult<core::Staff> archive(const std::string& id, Actor actor) {
    return run([&](db::WriteTransaction& tx) { return archive_staff(tx, id, actor, kT0 + 60); });
  }

  void open_session(const std::string& hash, const std::string& id) {
    exec(
        "INSERT INTO staff_session (id, token_hash, staff_id, created_at, expires_at)"
        " VALUES (?, ?, ?, ?, ?)",
        hash, hash, id, kT0, kT0 + 1'000'000);
  }

  bool revoked(const std::string& hash) {
    return scalar<std::int64_t>(
               "SELECT revoked_at IS NOT NULL FROM staff_session WHERE token_hash = ?", hash) == 1;
  }

  std::int64_t count(std::string_view sql) { return scalar<std::int64_t>(sql); }

  std::string owner_, manager_, cashier_;
};

TEST_F(StaffChanges, CreateStoresTheMemberWithEventAndPinLength) {
  const std::string bar = add_station("Bar");
  core::NewStaffInput input{"Ana", Role::Waiter, "12345", bar};
  auto created = run([&](db::WriteTransaction& tx) {
    return create_staff(tx, input, "phc", as_manager(), kT0 + 1);
  });
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name, "Ana");
  EXPECT_EQ(created->role, Role::Waiter);
  EXPECT_TRUE(created->active);
  EXPECT_EQ(created->station_name, "Bar");
  EXPECT_EQ(created->created_at, kT0 + 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT pin_length FROM staff WHERE id = ?", created->id), 5);
  EXPECT_EQ(scalar<std::string>("SELECT staff_id FROM event WHERE type = 'staff.created'"),
            manager_);
}

TEST_F(StaffChanges, CreateRefusals) {
  const std::string gone = add_station("Old", /*archived=*/true);
  struct Case {
    core::NewStaffInput input;
    Actor actor;
    Kind expected;
  };
  const Case cases[] = {
      {{"Ana", Role::Owner, "1234", std::nullopt}, as_manager(), Kind::owner_only},
      {{"Ana", Role::Cashier, "1234", gone}, as_manager(), Kind::unknown_station},
      {{"Ana", Role::Cashier, "1234", "nope"}, as_owner(), Kind::unknown_station},
  };
  for (const Case& c : cases) {
    auto created = run(
        [&](db::WriteTransaction& tx) { return create_staff(tx, c.input, "phc", c.actor, kT0); });
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind(), c.expected);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff"), 3);
}

TEST_F(StaffChanges, OwnerAndSelfRules) {
  const std::string manager2 = add_staff("Max", {.role = "manager"});
  struct Case {
    const char* what;
    std::string id;
    Patch patch;
    Actor actor;
    std::optional<Kind> expected;
  };
  const Case cases[] = {
      {"manager renames owner", owner_, {.name = "O"}, as_manager(), Kind::owner_only},
      {"manager appoints owner", cashier_, {.role = Role::Owner}, as_manager(), Kind::owner_only},
      {"manager deactivates self",
       manager_,
       {.active = false},
       as_manager(),
       Kind::self_deactivate},
      {"manager renames self", manager_, {.name = "Mia B"}, as_manager(), std::nullopt},
      {"manager changes manager", manager2, {.role = Role::Cashier}, as_manager(), std::nullopt},
      {"owner appoints owner", cashier_, {.role = Role::Owner}, as_owner(), std::nullopt},
  };
  for (const Case& c : cases) {
    auto result = update(c.id, c.patch, c.actor);
    EXPECT_EQ(result ? std::nullopt : std::optional(result.error().kind()), c.expected) << c.what;
  }
}

TEST_F(StaffChanges, RulesAreJudgedOnTheRowReadInsideTheTransaction) {
  // The route read a cashier before its transaction; meanwhile an owner made them an owner.
  exec("UPDATE staff SET role = 'owner' WHERE id = ?", cashier_);
  auto result = update(cashier_, {.name = "Renamed"}, as_manager());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Kind::owner_only);
  EXPECT_EQ(scalar<std::string>("SELECT name FROM staff WHERE id = ?", cashier_), "Cal");
}

TEST_F(StaffChanges, LastActiveOwnerStays) {
  auto demote = update(owner_, {.role = Role::Manager}, as_owner());
  ASSERT_FALSE(demote);
  EXPECT_EQ(demote.error().kind(), Kind::last_owner);
  // An inactive owner does not count as a second one.
  const std::string sleeping = add_staff("Sam", {.role = "owner", .active = false});
  EXPECT_FALSE(update(owner_, {.role = Role::Manager}, as_owner()));
  auto archived = archive(owner_, {sleeping, Role::Owner});
  ASSERT_FALSE(archived);
  EXPECT_EQ(archived.error().kind(), Kind::last_owner);
  // Archiving the inactive owner never meets the rule; a second active owner lets it through.
  EXPECT_TRUE(archive(sleeping, as_owner()));
  add_staff("Oona", {.role = "owner"});
  EXPECT_TRUE(update(owner_, {.role = Role::Manager}, as_owner()));
}

TEST_F(StaffChanges, UpdateMergesAndEndsSessionsOnlyWhenItMust) {
  const std::string bar = add_station("Bar");
  open_session("a", cashier_);
  auto renamed =
      update(cashier_, {.name = "Carl", .role = Role::Waiter, .station_id = bar}, as_manager());
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "Carl");
  EXPECT_EQ(renamed->station_name, "Bar");
  EXPECT_EQ(renamed->updated_at, kT0 + 50);
  EXPECT_FALSE(revoked("a"));

  // Leaving the work area out keeps it; null clears it.
  auto kept = update(cashier_, {}, as_manager());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->station_id, bar);
  auto cleared = update(cashier_, {.station_id = std::optional<std::string>()}, as_manager());
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->station_id, std::nullopt);

  auto new_pin = update(cashier_, {.pin = "987654"}, as_manager(), "new-hash");
  ASSERT_TRUE(new_pin);
  EXPECT_TRUE(revoked("a"));
  EXPECT_EQ(scalar<std::string>("SELECT pin_hash || pin_length FROM staff WHERE id = ?", cashier_),
            "new-hash6");

  open_session("b", cashier_);
  ASSERT_TRUE(update(cashier_, {.active = false}, as_manager()));
  EXPECT_TRUE(revoked("b"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM event WHERE type = 'staff.updated'"), 5);
}

TEST_F(StaffChanges, ArchiveEndsSessionsAndHidesTheMember) {
  open_session("c", cashier_);
  auto self = archive(manager_, as_manager());
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().kind(), Kind::self_remove);
  auto owner = archive(owner_, as_manager());
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error().kind(), Kind::owner_only);

  auto archived = archive(cashier_, as_manager());
  ASSERT_TRUE(archived);
  EXPECT_EQ(archived->name, "Cal");
  EXPECT_TRUE(revoked("c"));
  EXPECT_EQ(scalar<std::string>("SELECT payload FROM event WHERE type = 'staff.archived'"),
            "{\"id\":\"" + cashier_ + "\"}");
  auto again = archive(cashier_, as_manager());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Kind::not_found);
}

}  // namespace
}  // namespace kelpo::store::staff
