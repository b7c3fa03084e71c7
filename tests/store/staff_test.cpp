#include "store/staff/staff.hpp"

#include <gtest/gtest.h>

#include "store/own_statements.hpp"
#include "store/staff_fixture.hpp"

namespace kelpo::store::staff {
namespace {

using testing::StaffStoreTest;
using StaffReads = StaffStoreTest;

std::vector<std::string> names(const std::vector<core::Staff>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.name);
  return out;
}

TEST_F(StaffReads, ListOrdersByRoleGroupThenNameIgnoringCase) {
  add_staff("Bea", {.role = "cashier"});
  add_staff("aaron", {.role = "kitchen"});
  add_staff("Adam", {.role = "manager"});
  add_staff("zoe", {.role = "owner"});
  add_staff("Carl", {.role = "waiter", .active = false});
  add_staff("Gone", {.role = "owner", .archived = true});
  auto list = list_staff(*store().acquire());
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(names(*list), (std::vector<std::string>{"zoe", "Adam", "aaron", "Bea", "Carl"}));
}

TEST_F(StaffReads, GetAndPinHashSeeLiveAndActiveMembers) {
  const std::string live = add_staff("Ana", {.pin_hash = "hash-a"});
  const std::string inactive = add_staff("Ben", {.active = false, .pin_hash = "hash-b"});
  const std::string archived = add_staff("Cy", {.archived = true, .pin_hash = "hash-c"});
  struct Case {
    std::string id;
    bool found;
    std::optional<std::string> hash;
  };
  for (const Case& c : {Case{live, true, "hash-a"}, Case{inactive, true, std::nullopt},
                        Case{archived, false, std::nullopt}, Case{"nobody", false, std::nullopt}}) {
    auto member = get_staff(*store().acquire(), c.id);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->has_value(), c.found) << c.id;
    auto hash = pin_hash(*store().acquire(), c.id);
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, c.hash) << c.id;
  }
}

TEST_F(StaffReads, RecordCarriesTheWorkAreaNameEvenWhenArchived) {
  const std::string bar = add_station("Bar", /*archived=*/true);
  const std::string id = add_staff("Ana", {.role = "waiter", .station_id = bar});
  auto member = get_staff(*store().acquire(), id);
  ASSERT_TRUE(member && *member);
  EXPECT_EQ((*member)->station_id, bar);
  EXPECT_EQ((*member)->station_name, "Bar");
  EXPECT_EQ((*member)->role, core::Role::Waiter);
  EXPECT_TRUE((*member)->active);
  EXPECT_EQ((*member)->created_at, kT0);
}

TEST_F(StaffReads, UnknownStoredRoleReadsAsNoRole) {
  const std::string id = add_staff("Ana");
  // The CHECK constraint keeps such a text out; only a damaged file holds one.
  {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(testing::run_own(tx->connection(), "PRAGMA ignore_check_constraints = ON"));
    ASSERT_TRUE(tx->query("UPDATE staff SET role = 'Owner' WHERE id = ?", id).execute());
    ASSERT_TRUE(testing::run_own(tx->connection(), "PRAGMA ignore_check_constraints = OFF"));
    ASSERT_TRUE(tx->commit());
  }
  auto member = get_staff(*store().acquire(), id);
  ASSERT_TRUE(member && *member);
  EXPECT_EQ((*member)->role, core::Role::None);
}

TEST_F(StaffReads, PinLengthIsWrittenOnlyForFourToSixCharacters) {
  const std::string id = add_staff("Ana");
  for (auto [pin, expected] : std::initializer_list<std::pair<const char*, std::int64_t>>{
           {"12345", 5},
           {"123", 5},
           {"1234567", 5},
           {"1234", 4},
           {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6", 6}}) {
    {
      auto tx = store().begin();
      ASSERT_TRUE(tx);
      ASSERT_TRUE(set_pin_length(*tx, id, pin));
      ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(scalar<std::int64_t>("SELECT pin_length FROM staff WHERE id = ?", id), expected)
        << pin;
  }
  auto lengths = pin_lengths(*store().acquire());
  ASSERT_TRUE(lengths);
  EXPECT_EQ(lengths->at(id), 6);
}

TEST_F(StaffReads, ActiveOwnerCountSkipsInactiveAndArchived) {
  add_staff("A", {.role = "owner"});
  add_staff("B", {.role = "owner", .active = false});
  add_staff("C", {.role = "owner", .archived = true});
  add_staff("D", {.role = "manager"});
  auto conn = store().acquire();
  ASSERT_TRUE(conn);
  EXPECT_EQ(count_active_owners(conn->connection()), 1);
}

TEST_F(StaffReads, RevokingTwiceKeepsTheFirstTime) {
  const std::string id = add_staff("Ana");
  exec(
      "INSERT INTO staff_session (id, token_hash, staff_id, created_at, expires_at)"
      " VALUES ('s1', 'h1', ?, ?, ?)",
      id, kT0, kT0 + 1000);
  for (std::int64_t at : {kT0 + 5, kT0 + 9}) {
    auto tx = store().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(revoke_sessions(*tx, id, at));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT revoked_at FROM staff_session WHERE id = 's1'"), kT0 + 5);
}

}  // namespace
}  // namespace kelpo::store::staff
