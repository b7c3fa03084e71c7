#include "devices/status.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kelpo::devices {
namespace {

core::Printer named(std::string id) {
  core::Printer p;
  p.id = id;
  p.name = std::move(id);
  return p;
}

// Each printer's name says what its probe does; every printer is answered, in the given order.
TEST(PrinterStatuses, EveryPrinterIsAnsweredAndABadProbeIsOffline) {
  const std::vector<core::Printer> printers{named("answers"), named("throws"), named("silent"),
                                            named("throws-odd"), named("answers-too")};
  const auto statuses = printer_statuses(printers, [](const core::Printer& p) {
    if (p.name == "throws") throw std::runtime_error("driver crashed");
    if (p.name == "throws-odd") throw 42;
    return p.name.starts_with("answers");
  });
  const std::vector<core::PrinterStatus> expected{{"answers", true},
                                                  {"throws", false},
                                                  {"silent", false},
                                                  {"throws-odd", false},
                                                  {"answers-too", true}};
  EXPECT_EQ(statuses, expected);
  EXPECT_TRUE(printer_statuses({}, [](const core::Printer&) -> bool { throw 1; }).empty());
}

}  // namespace
}  // namespace kelpo::devices
