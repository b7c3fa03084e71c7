#include "staff_hub_fixture.hpp"

#include "hub/routes/audit.hpp"
#include "hub/routes/overrides.hpp"
#include "hub/routes/sessions.hpp"
#include "hub/routes/staff.hpp"
#include "store/store.hpp"

namespace kelpo::hub::testing {

void StaffHubTest::SetUp() {
  auto opened = store::Store::open(dir_ / "kelpo.db");
  ASSERT_TRUE(opened) << opened.error().text();
  state_ = std::make_shared<ServerState>();
  state_->store.emplace(std::move(*opened));
  state_->clock = &clock_;
  state_->pin_hasher = hasher_;
  auto table = std::make_shared<RouteTable>();
  for (const auto add :
       {&routes::add_sessions, &routes::add_staff, &routes::add_overrides, &routes::add_audit}) {
    add(*table);
  }
  add_routes(*table);
  table_ = table;
  rebuild_router();
}

}  // namespace kelpo::hub::testing
