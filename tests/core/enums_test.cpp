#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

#include "core/devices/device_kind.hpp"
#include "core/devices/order_mode.hpp"
#include "core/enums.hpp"
#include "core/inventory/records.hpp"
#include "core/kitchen/kitchen_status.hpp"
#include "core/kitchen/when_closed.hpp"
#include "core/orders/cart.hpp"
#include "core/orders/order_enums.hpp"
#include "core/orders/sale_enums.hpp"
#include "core/printers/printer_kind.hpp"
#include "core/service_requests/service_enums.hpp"
#include "core/shifts/cash_kind.hpp"
#include "core/staff/role.hpp"

namespace kelpo::core {
namespace {

template <class E>
void expect_round_trip() {
  const auto names = enum_names<E>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto value = parse<E>(names[i]);
    ASSERT_TRUE(value.has_value()) << names[i];
    EXPECT_EQ(static_cast<std::size_t>(*value), i);
    EXPECT_EQ(to_text(*value), names[i]);
  }
}

TEST(Enums, EveryNameParsesToItsValueInDeclaredOrder) {
  expect_round_trip<OrderType>();
  expect_round_trip<OrderStatus>();
  expect_round_trip<CashKind>();
  expect_round_trip<Change>();
  expect_round_trip<KitchenStatus>();
  expect_round_trip<Method>();
  expect_round_trip<PrinterKind>();
  expect_round_trip<ServiceKind>();
  expect_round_trip<ServiceStatus>();
  expect_round_trip<OrderMode>();
  expect_round_trip<WhenClosed>();
  expect_round_trip<Role>();
  expect_round_trip<DeviceKind>();
}

TEST(Enums, ParseIsExactAndCaseSensitive) {
  EXPECT_EQ(parse<Role>("kitchen"), Role::Kitchen);
  for (const char* text : {"Owner", "OWNER", " owner", "owner ", "", "none", "own"}) {
    EXPECT_FALSE(parse<Role>(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(parse<OrderType>("dine-in").has_value());
  EXPECT_FALSE(parse<OrderType>("Dine_In").has_value());
  EXPECT_FALSE(parse<DeviceKind>("none").has_value());
  EXPECT_EQ(parse<DeviceKind>("kds"), DeviceKind::Kds);
  EXPECT_EQ(to_text(Role::None), "none");
  EXPECT_EQ(to_text(DeviceKind::None), "none");
}

TEST(Enums, StoredKnownNamesReadAsTheirValues) {
  EXPECT_EQ(read_stored<Role>("waiter"), Role::Waiter);
  EXPECT_EQ(read_stored<DeviceKind>("table"), DeviceKind::Table);
  EXPECT_EQ(read_stored<OrderStatus>("merged"), OrderStatus::Merged);
  EXPECT_EQ(read_stored<KitchenStatus>("ready"), KitchenStatus::Ready);
  EXPECT_EQ(read_stored<Method>("card"), Method::Card);
  EXPECT_EQ(read_stored<Method>("cash"), Method::Cash);
  EXPECT_EQ(read_stored<CashKind>("out"), CashKind::Out);
  EXPECT_EQ(read_stored<BaseUnit>("ml"), BaseUnit::Ml);
  EXPECT_EQ(read_stored<BaseUnit>("g"), BaseUnit::G);
}

TEST(Enums, StoredUnknownNamesReadAsTheirStandIn) {
  // Roles and device kinds fall back to no access at all, never to a working value.
  EXPECT_EQ(read_stored<Role>("Owner"), Role::None);
  EXPECT_EQ(read_stored<Role>(""), Role::None);
  EXPECT_EQ(read_stored<DeviceKind>("printer"), DeviceKind::None);
  EXPECT_EQ(read_stored<DeviceKind>(std::string(500, 'x')), DeviceKind::None);

  EXPECT_EQ(read_stored<OrderStatus>("closed"), OrderStatus::Open);
  EXPECT_EQ(read_stored<OrderType>("eat_in"), OrderType::Takeout);
  EXPECT_EQ(read_stored<CashKind>("IN"), CashKind::In);
  EXPECT_EQ(read_stored<KitchenStatus>("done"), KitchenStatus::New);
  EXPECT_EQ(read_stored<ServiceKind>("water"), ServiceKind::Call);
  EXPECT_EQ(read_stored<ServiceStatus>("gone"), ServiceStatus::Pending);
  EXPECT_EQ(read_stored<WhenClosed>("Hide"), WhenClosed::Reroute);
  EXPECT_EQ(read_stored<OrderMode>("auto"), OrderMode::Confirm);
  EXPECT_EQ(read_stored<Method>("Card"), Method::Cash);
  EXPECT_EQ(read_stored<BaseUnit>("kg"), BaseUnit::Pc);
}

TEST(Enums, StoredUnknownNameIsLogged) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  auto logger = spdlog::get("kelpo_core");
  if (!logger) {
    logger = std::make_shared<spdlog::logger>("kelpo_core");
    spdlog::register_logger(logger);
  }
  logger->sinks().push_back(sink);

  EXPECT_EQ(read_stored<Role>("Owner"), Role::None);
  EXPECT_EQ(read_stored<Role>("owner"), Role::Owner);  // a known name logs nothing

  logger->sinks().pop_back();
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("stored role \"Owner\" is not a known name; read as none"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace kelpo::core
