#include <gtest/gtest.h>

#include "devices/kitchen.hpp"

namespace kelpo::devices {
namespace {

core::Printer printer(std::string id, std::string name, bool receipt = false) {
  return core::Printer{
      std::move(id), std::move(name), core::PrinterKind::Network, "h", 80, receipt, false, {}};
}

std::vector<std::pair<std::string, std::string>> headings(const KitchenPlan& plan) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : plan.routes) out.emplace_back(r.printer.name, r.station_name);
  return out;
}

TEST(KitchenRoutes, ByPrinterAndHeadingWithTheReceiptPrinterAsFallback) {
  const std::vector printers{printer("p2", "bar"), printer("p1", "Caja", true),
                             printer("p3", "Grill")};
  const std::vector<StationPrinters> stations{
      {"s1", "Cocina", {"p3", "p2"}}, {"s2", "Bebidas", {"p2"}}, {"s3", "Postres", {}}};
  const auto plan = kitchen_routes(printers, stations,
                                   {{"i1", "s1"},
                                    {"i2", "s2"},
                                    {"i3", "s3"},
                                    {"i4", std::nullopt},
                                    {"i5", "gone"},
                                    {"i6", "s1"}});
  EXPECT_EQ(headings(plan), (std::vector<std::pair<std::string, std::string>>{{"Caja", "Caja"},
                                                                              {"Caja", "Postres"},
                                                                              {"Grill", "Cocina"},
                                                                              {"bar", "Bebidas"},
                                                                              {"bar", "Cocina"}}));
  EXPECT_EQ(plan.routes[0].item_ids, (std::vector<std::string>{"i4", "i5"}));
  EXPECT_EQ(plan.routes[2].item_ids, (std::vector<std::string>{"i1", "i6"}));
  EXPECT_TRUE(plan.unprinted_item_ids.empty());
}

// Lines that no printer takes are named, not dropped in silence.
TEST(KitchenRoutes, LinesNoPrinterTakesAreReported) {
  const std::vector printers{printer("p1", "A"),
                             printer("p2", "B")};  // none is the receipt printer
  const auto plan = kitchen_routes(printers, {{"s1", "Cocina", {}}, {"s2", "Bar", {"p2"}}},
                                   {{"i1", "s1"}, {"i2", std::nullopt}, {"i3", "s2"}});
  EXPECT_EQ(headings(plan), (std::vector<std::pair<std::string, std::string>>{{"B", "Bar"}}));
  EXPECT_EQ(plan.unprinted_item_ids, (std::vector<std::string>{"i1", "i2"}));
  EXPECT_EQ(kitchen_routes({}, {}, {{"i9", std::nullopt}}).unprinted_item_ids,
            std::vector<std::string>{"i9"});
}

TEST(KitchenTickets, OneJobPerRouteWithTheAdditionBannerOnLaterSends) {
  PrintOrder order;
  order.number = "7";
  order.items = {{"old", "Taco", 1, 0, std::nullopt, {}, {}, std::nullopt, 1, std::nullopt},
                 {"new", "Agua", 2, 0, std::nullopt, {}, {}, std::nullopt, 2, std::nullopt}};
  const std::vector<KitchenRoute> routes{{printer("p1", "A"), "Bar", {"new"}}};
  const auto jobs = kitchen_ticket_jobs(routes, order, {"new"}, DocumentContext{}, "10:00");
  ASSERT_EQ(jobs.size(), 1u);
  const std::string bytes(jobs[0].bytes.begin(), jobs[0].bytes.end());
  EXPECT_NE(bytes.find("** ADD-ON **"), std::string::npos);
  EXPECT_NE(bytes.find("2x Agua"), std::string::npos);
  EXPECT_EQ(bytes.find("Taco"), std::string::npos);
  const auto first = kitchen_ticket_jobs(routes, order, {"old", "new"}, DocumentContext{}, "10:00");
  const std::string first_bytes(first[0].bytes.begin(), first[0].bytes.end());
  EXPECT_EQ(first_bytes.find("ADD-ON"), std::string::npos);
}

}  // namespace
}  // namespace kelpo::devices
