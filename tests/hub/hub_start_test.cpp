#include "hub/hub.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hub/api/token.hpp"

namespace kelpo::hub {
namespace {

namespace fs = std::filesystem;

class HubStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kelpo-start-" + new_token().substr(0, 12));
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  HubConfig config(std::optional<fs::path> data_dir) {
    HubConfig c;
    c.local_token = new_token();
    c.data_dir = std::move(data_dir);
    c.lan_host = "127.0.0.1";
    c.lan_port = 0;
    c.io_threads = 1;
    c.handler_threads = 1;
    return c;
  }

  fs::path root;
};

TEST_F(HubStartTest, WithADataFolderBothListenersComeUp) {
  auto c = config(root / "data");
  const auto token = c.local_token;
  auto hub = start(std::move(c));
  ASSERT_TRUE(hub) << hub.error();
  EXPECT_EQ((*hub)->local_token(), token);
  EXPECT_TRUE((*hub)->local_address().starts_with("127.0.0.1:"));
  ASSERT_TRUE((*hub)->network_address());
  ASSERT_TRUE((*hub)->fingerprint());
  EXPECT_EQ((*hub)->fingerprint()->size(), 64u);
  EXPECT_FALSE((*hub)->network_error());
  EXPECT_NE((*hub)->state()->network_port, 0);
  (*hub)->shutdown();
  (*hub)->shutdown();  // a second stop does nothing
}

TEST_F(HubStartTest, WithoutADataFolderTheHubIsLocalOnlyWithoutError) {
  auto hub = start(config(std::nullopt));
  ASSERT_TRUE(hub) << hub.error();
  EXPECT_FALSE((*hub)->network_address());
  EXPECT_FALSE((*hub)->network_error());
  EXPECT_FALSE((*hub)->fingerprint());
  EXPECT_EQ((*hub)->state()->network_port, 0);
}

TEST_F(HubStartTest, AnIdentityThatCannotBeMadeLeavesTheHubLocalOnly) {
  std::ofstream(root / "plain-file") << "x";
  auto hub = start(config(root / "plain-file" / "data"));
  ASSERT_TRUE(hub) << hub.error();
  EXPECT_FALSE((*hub)->network_address());
  EXPECT_FALSE((*hub)->fingerprint());
  ASSERT_TRUE((*hub)->network_error());
  EXPECT_NE((*hub)->network_error()->find("cannot create"), std::string::npos)
      << *(*hub)->network_error();
}

TEST_F(HubStartTest, ATakenNetworkPortLeavesTheHubLocalOnly) {
  auto first = start(config(root / "a"));
  ASSERT_TRUE(first);
  const auto address = *(*first)->network_address();
  auto c = config(root / "b");
  c.lan_port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  auto second = start(std::move(c));
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE((*second)->network_address());
  EXPECT_FALSE((*second)->fingerprint());
  ASSERT_TRUE((*second)->network_error());
  EXPECT_NE((*second)->network_error()->find("cannot bind"), std::string::npos);
}

TEST_F(HubStartTest, AnUnusableLoopbackAddressFailsTheStart) {
  auto c = config(std::nullopt);
  c.local_host = "not-an-address";
  const auto hub = start(std::move(c));
  ASSERT_FALSE(hub);
  EXPECT_NE(hub.error().find("invalid address"), std::string::npos) << hub.error();
}

}  // namespace
}  // namespace kelpo::hub
