#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/kitchen/routing.hpp"

namespace kelpo::core::stations {
namespace {

Station station(std::string id, bool fallback, bool open, WhenClosed closed = WhenClosed::Reroute) {
  Station s;
  s.id = std::move(id);
  s.is_fallback = fallback;
  s.is_open = open;
  s.when_closed = closed;
  return s;
}

// Fallback "fb" (stored closed, to show it takes lines anyway), open "grill", closed "bar"
// that reroutes, closed "pastry" that hides.
const std::vector<Station> kFloor = {
    station("grill", false, true),
    station("fb", true, false),
    station("bar", false, false, WhenClosed::Reroute),
    station("pastry", false, false, WhenClosed::Hide),
};

struct RouteCase {
  const char* name;
  std::optional<std::string_view> product;
  std::optional<std::string_view> category;
  std::vector<Station> stations;
  StationRoute expected;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class ResolveRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ResolveRoute, Matrix) {
  const auto& c = GetParam();
  EXPECT_EQ(resolve_route(c.product, c.category, c.stations), c.expected) << c.name;
}

const std::vector<Station> kNoFallback = {station("grill", false, true),
                                          station("bar", false, false)};

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveRoute,
    ::testing::Values(
        RouteCase{"no stations", "grill", std::nullopt, {}, NoStation{}},
        RouteCase{"no fallback, own station open", "grill", std::nullopt, kNoFallback, NoStation{}},
        RouteCase{"no fallback, nothing wanted", std::nullopt, std::nullopt, kNoFallback,
                  NoStation{}},
        RouteCase{"no station anywhere goes to fallback", std::nullopt, std::nullopt, kFloor,
                  Direct{"fb"}},
        RouteCase{"unknown station goes to fallback", "archived", std::nullopt, kFloor,
                  Direct{"fb"}},
        RouteCase{"open own station", "grill", std::nullopt, kFloor, Direct{"grill"}},
        RouteCase{"category station when product has none", std::nullopt, "grill", kFloor,
                  Direct{"grill"}},
        RouteCase{"closed hide", "pastry", std::nullopt, kFloor, Hidden{"pastry"}},
        RouteCase{"closed reroute", "bar", std::nullopt, kFloor, Rerouted{"bar", "fb"}},
        RouteCase{"fallback closed still direct", "fb", std::nullopt, kFloor, Direct{"fb"}},
        RouteCase{"product wins over category", "grill", "pastry", kFloor, Direct{"grill"}},
        RouteCase{"closed product wins over open category", "pastry", "grill", kFloor,
                  Hidden{"pastry"}},
        RouteCase{"ids compare byte for byte", "Grill", std::nullopt, kFloor, Direct{"fb"}},
        RouteCase{"first fallback counts",
                  "x",
                  std::nullopt,
                  {station("a", true, true), station("b", true, true)},
                  Direct{"a"}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

}  // namespace
}  // namespace kelpo::core::stations
