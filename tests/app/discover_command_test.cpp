#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "app/app_commands.hpp"
#include "core/json/json.hpp"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;
using client::discover::DiscoveredHub;
using Browse = std::expected<std::vector<DiscoveredHub>, std::string>;

// Runs `discover_hubs` with the given browse in place of the network's.
CommandReply discover_with(std::function<Browse()> browse) {
  const auto root =
      fs::temp_directory_path() / ("kelpo-disc-" + std::to_string(std::random_device{}()));
  CommandReply reply{false, "<no answer>"};
  {
    HubController controller({root / "data", root / "key", 0, false, {}});
    AppCommands commands(controller,
                         {[](std::function<void()> work) { work(); }, [] {}, std::move(browse)});
    commands.invoke({"discover_hubs", core::json::Json::object(), "main"},
                    [&](CommandReply r) { reply = r; });
  }
  fs::remove_all(root);
  return reply;
}

TEST(DiscoverHubs, AnswersTheBrowseOrItsFailure) {
  DiscoveredHub bar{
      "hub-2", "Bar", {boost::asio::ip::make_address("192.168.1.20")}, 7420, "0123456789abcdef", 1};
  DiscoveredHub casa{
      "hub-1",
      "Casa",
      {boost::asio::ip::make_address("10.0.0.5"), boost::asio::ip::make_address("fe80::1")},
      7421,
      "",
      0};
  struct Case {
    const char* what;
    std::function<Browse()> browse;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {"no hub on the network", [] { return Browse{}; }, true, "[]"},
      {"two hubs, in the browse's order",
       [&] {
         return Browse{std::vector{bar, casa}};
       },
       true,
       R"([{"id":"hub-2","name":"Bar","addresses":["192.168.1.20"],"port":7420,)"
       R"("fingerprint":"0123456789abcdef","api":1},)"
       R"({"id":"hub-1","name":"Casa","addresses":["10.0.0.5","fe80::1"],"port":7421,)"
       R"("fingerprint":"","api":0}])"},
      {"the socket cannot open", [] { return Browse(std::unexpect, "cannot bind 5353: busy"); },
       false, R"({"code":"discovery_failed","message":"cannot bind 5353: busy"})"},
      {"the worker fails", []() -> Browse { throw std::runtime_error("worker cancelled"); }, false,
       R"({"code":"internal","message":"worker cancelled"})"},
  };
  for (const auto& c : cases) {
    const auto reply = discover_with(c.browse);
    EXPECT_EQ(reply.ok, c.ok) << c.what;
    EXPECT_EQ(reply.json, c.json) << c.what;
  }
}

}  // namespace
}  // namespace kelpo::app
