#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/interface_address.hpp"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;

class InterfaceAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("kelpo-interface-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(InterfaceAddress, AKeptPortIsReadBackAndAnotherReplacesIt) {
  EXPECT_FALSE(remembered_interface_port(dir_).has_value());
  ASSERT_TRUE(remember_interface_port(dir_, 49152).has_value());
  EXPECT_EQ(remembered_interface_port(dir_), 49152);
  ASSERT_TRUE(remember_interface_port(dir_, 8081).has_value());
  EXPECT_EQ(remembered_interface_port(dir_), 8081);
}

// A record that cannot give a port is as none: the app chooses a new port and keeps it.
TEST_F(InterfaceAddress, ARecordWithoutAUsablePortKeepsNone) {
  for (const std::string text : {"", "{", "{\"port\": 0}", "{\"port\": 65536}", "{\"port\": -5}",
                                 "{\"port\": \"8080\"}", "{}"}) {
    std::ofstream(dir_ / kInterfaceFile, std::ios::binary | std::ios::trunc) << text;
    EXPECT_FALSE(remembered_interface_port(dir_).has_value()) << text;
  }
}

}  // namespace
}  // namespace kelpo::app
