#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "app/role/device_role.hpp"

namespace kelpo::app::role {
namespace {

namespace fs = std::filesystem;

const std::string kToken(64, 'a');

class RoleRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kelpo-role-" + std::to_string(std::random_device{}()));
    dir_ = root_ / "data";
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path root_, dir_;
  // The key lies outside the data folder.
  TokenSeal seal() { return TokenSeal(root_ / "config" / "device-key"); }
};

TerminalRole terminal() {
  return {"hub-1", "Bistro", "192.168.1.5:7420", "0123456789abcdef", "dev-1", "Till 2", kToken};
}

TEST_F(RoleRecord, NoRecordAndNoDatabaseIsNoRoleAndWritesNothing) {
  auto loaded = load(dir_, seal());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_FALSE(loaded->has_value());
  EXPECT_FALSE(fs::exists(dir_ / "device.json"));
}

// A database without a record reads as a hub and writes nothing (the hub's boot writes the
// record once it holds the folder); the record is the three-line hub record.
TEST_F(RoleRecord, ADatabaseWithoutRecordReadsAsTheHubAndWritesNothing) {
  write("kelpo.db", "");
  auto loaded = load(dir_, seal());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_TRUE(std::holds_alternative<HubRole>(**loaded));
  EXPECT_FALSE(fs::exists(dir_ / "device.json"));
  ASSERT_TRUE(save(dir_, HubRole{}, seal()));
  EXPECT_EQ(read("device.json"), "{\n  \"role\": \"hub\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "device.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Records that read, and what they read as.
TEST_F(RoleRecord, RecordsThatRead) {
  struct Case {
    const char* name;
    std::string text;
    DeviceRole expected;
  };
  TerminalRole no_name = terminal();
  no_name.hub_name.reset();
  const std::string tail = R"("address":"192.168.1.5:7420","fingerprint":"0123456789abcdef",)"
                           R"("deviceId":"dev-1","deviceName":"Till 2","deviceToken":")" +
                           kToken + "\"";
  const Case cases[] = {
      {"hub with extra members", R"({"x":[1,{"y":null}],"role":"hub","n":3})", HubRole{}},
      {"tag last, hub name",
       R"({"hubId":"hub-1","hubName":"Bistro",)" + tail + R"(,"role":"terminal"})", terminal()},
      {"hub name absent", R"({"role":"terminal","hubId":"hub-1",)" + tail + "}", no_name},
      {"hub name null", R"({"role":"terminal","hubId":"hub-1","hubName":null,)" + tail + "}",
       no_name},
      {"surrounding white space", " \r\n\t{\"role\":\"hub\"}\n\t ", HubRole{}},
  };
  for (const auto& c : cases) {
    write("device.json", c.text);
    auto loaded = load(dir_, seal());
    ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error();
    ASSERT_TRUE(loaded->has_value()) << c.name;
    EXPECT_EQ(**loaded, c.expected) << c.name;
  }
}

// Records that fail, with a word the message must name; the file stays as it was.
TEST_F(RoleRecord, RecordsThatFailNameTheProblemAndStayUntouched) {
  struct Case {
    std::string text;
    const char* names;
  };
  const std::string fields =
      R"("hubId":"h","address":"1.2.3.4:1","fingerprint":"0123456789abcdef",)"
      R"("deviceId":"d","deviceName":"n")";
  const Case cases[] = {
      {R"({"role":"terminal",)" + fields + "}", "deviceToken"},
      {R"({"role":"Terminal"})", "Terminal"},
      {"{}", "role"},
      {"", "EOF"},
      {"\xEF\xBB\xBF{\"role\":\"hub\"}", "line 1"},
      {R"({"role":"hub"} {"role":"hub"})", "line 1"},
      {R"({"role":"hub")", "EOF"},
      {R"({"role":"terminal",)" + fields + R"(,"deviceToken":")" + kToken + R"(","hubId":"x"})",
       "hubId"},
      {R"({"role":"terminal",)" + fields + R"(,"deviceToken":42})", "line 1"},
      {R"({"role":"terminal",)" + fields + R"(,"deviceToken":"not-a-token"})", "deviceToken"},
  };
  for (const auto& c : cases) {
    write("device.json", c.text);
    auto loaded = load(dir_, seal());
    ASSERT_FALSE(loaded.has_value()) << c.text;
    EXPECT_NE(loaded.error().find(c.names), std::string::npos)
        << c.text << " -> " << loaded.error();
    EXPECT_EQ(read("device.json"), c.text);
  }
}

TEST_F(RoleRecord, ATerminalSavesSealedAndLoadsBackTheSameRecord) {
  ASSERT_TRUE(save(dir_, HubRole{}, seal()).has_value());
  ASSERT_TRUE(save(dir_, terminal(), seal()).has_value());
  const std::string text = read("device.json");
  EXPECT_TRUE(
      text.starts_with("{\n  \"role\": \"terminal\",\n  \"hubId\": \"hub-1\",\n"
                       "  \"hubName\": \"Bistro\",\n  \"address\": \"192.168.1.5:7420\",\n"))
      << text;
  EXPECT_EQ(text.find(kToken), std::string::npos) << "the token is on disk in the clear";
  EXPECT_NE(text.find("\"deviceToken\": \"sealed:"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  auto loaded = load(dir_, seal());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(**loaded, DeviceRole{terminal()});

  struct stat st {};
  ASSERT_EQ(::stat(seal().key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(seal().key_file().string().starts_with(dir_.string()));

  // Another key does not open it.
  TokenSeal other(root_ / "other-key");
  ASSERT_TRUE(other.seal("x").has_value());
  EXPECT_FALSE(load(dir_, other).has_value());
}

TEST_F(RoleRecord, TerminalWithoutHubNameIsWrittenBackWithNull) {
  TerminalRole t = terminal();
  t.hub_name.reset();
  ASSERT_TRUE(save(dir_, t, seal()).has_value());
  EXPECT_NE(read("device.json").find("  \"hubName\": null,\n"), std::string::npos);
}

TEST_F(RoleRecord, RemovingTwiceSucceeds) {
  ASSERT_TRUE(save(dir_, HubRole{}, seal()).has_value());
  EXPECT_TRUE(role::remove(dir_).has_value());
  EXPECT_FALSE(fs::exists(dir_ / "device.json"));
  EXPECT_TRUE(role::remove(dir_).has_value());
}

TEST(TokenSealForms, PlainTokensAreSixtyFourHexCharacters) {
  struct Case {
    std::string text;
    bool plain;
  };
  const Case cases[] = {{std::string(64, 'f'), true},
                        {std::string(64, 'F'), true},
                        {std::string(63, 'a'), false},
                        {std::string(65, 'a'), false},
                        {std::string(63, 'a') + "g", false}};
  for (const auto& c : cases) EXPECT_EQ(is_plain_token(c.text), c.plain) << c.text;
}

}  // namespace
}  // namespace kelpo::app::role
