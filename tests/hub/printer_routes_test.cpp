#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "hub/routes/printers.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;
using core::json::to_compact;

// The staff routes plus the printer routes, with an owner, a manager and a cashier signed in on
// the hub's own interface. This machine has no Bluetooth, as the hub's default central says.
class PrinterRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override { routes::add_printers(table); }

  void SetUp() override {
    StaffHubTest::SetUp();
    owner_ = sign_in(add_staff("Olga", "owner"));
    manager_ = sign_in(add_staff("Mia", "manager", kManagerPin), kManagerPin);
    cashier_ = sign_in(add_staff("Cal", "cashier"));
  }

  Response send(Method method, const std::string& path, const std::string& session,
                std::optional<std::string> body = std::nullopt) {
    return call({.method = method, .path = path, .body = std::move(body), .session = session});
  }
  std::string create(const std::string& body) {
    auto r = send(Method::post, "/printers", owner_, body);
    EXPECT_EQ(r.status, 201) << r.body;
    const Json answer = json(r);
    auto id = answer.find("id");
    return id ? id->as_string() : std::string();
  }
  static std::string details(const Response& r) {
    auto body = core::json::parse(r.body);
    if (!body || !body->find("error") || !body->find("error")->find("details")) return {};
    return to_compact(*body->find("error")->find("details"));
  }
  static std::string message(const Response& r) {
    auto body = core::json::parse(r.body);
    return body ? body->find("error")->find("message")->as_string() : std::string();
  }

  std::string owner_, manager_, cashier_;
};

// Unreadable bodies are told apart from bodies that fail validation, and every failure of a
// readable body is listed at once.
TEST_F(PrinterRoutes, CreateAndUpdateRefuseBadBodies) {
  const std::string live = create(R"({"name":"Bar","kind":"network","address":"10.0.0.5"})");
  struct Case {
    const char* what;
    std::string body;
    std::string session;
    std::uint16_t status;
    std::string code;
    std::string details;
  };
  const std::string too_long(201, 'a');
  const std::vector<Case> cases{
      {"three failures at once",
       R"({"name":"","kind":"network","address":")" + too_long + R"(","paperMm":100})", owner_, 422,
       "validation_failed",
       R"({"fields":[{"code":"required","field":"name"},{"code":"too_long","field":"address"},{"code":"invalid","field":"paperMm"}]})"},
      {"paper of 57 mm", R"({"name":"A","kind":"network","address":"h","paperMm":57})", owner_, 422,
       "validation_failed", R"({"fields":[{"code":"invalid","field":"paperMm"}]})"},
      {"an empty address", R"({"name":"A","kind":"network","address":""})", owner_, 422,
       "validation_failed", R"({"fields":[{"code":"required","field":"address"}]})"},
      {"a device path that is no printer",
       R"({"name":"A","kind":"device","address":"/etc/passwd"})", owner_, 422, "validation_failed",
       R"({"fields":[{"code":"invalid","field":"address"}]})"},
      {"an unknown kind", R"({"name":"A","kind":"serial","address":"h"})", owner_, 422,
       "invalid_body", ""},
      {"no address member", R"({"name":"A","kind":"network"})", owner_, 422, "invalid_body", ""},
      {"a cashier with an unreadable body", R"({"name":"A"})", cashier_, 422, "invalid_body", ""},
      {"a cashier with a readable body that fails validation",
       R"({"name":"","kind":"network","address":"h"})", cashier_, 403, "forbidden",
       R"({"permission":"manage_settings"})"},
      {"a manager", R"({"name":"A","kind":"network","address":"h"})", manager_, 403, "forbidden",
       R"({"permission":"manage_settings"})"},
  };
  for (const auto& c : cases) {
    for (const auto& [method, path] : {std::pair{Method::post, std::string("/printers")},
                                       std::pair{Method::put, "/printers/" + live}}) {
      auto r = send(method, path, c.session, c.body);
      EXPECT_EQ(r.status, c.status) << c.what << " " << path << " " << r.body;
      EXPECT_EQ(error_code(r), c.code) << c.what << " " << path;
      if (!c.details.empty()) EXPECT_EQ(details(r), c.details) << c.what << " " << path;
    }
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM printer"), 1);
  EXPECT_EQ(scalar<std::string>("SELECT name FROM printer"), "Bar");
}

// A missing member takes its default, the first printer becomes the receipt printer, and an
// archived printer (or one that never was) answers 404 to update and archive.
TEST_F(PrinterRoutes, LifecycleAndMissingPrinters) {
  auto made = send(Method::post, "/printers", owner_,
                   R"({"name":"  Bar  ","kind":"network","address":" 10.0.0.5:9101 "})");
  ASSERT_EQ(made.status, 201) << made.body;
  const Json printer = json(made);
  const std::string id = printer.find("id")->as_string();
  EXPECT_EQ(
      to_compact(printer),
      R"({"address":"10.0.0.5:9101","id":")" + id +
          R"(","isReceipt":true,"kind":"network","name":"Bar","opensDrawer":false,"paperMm":80,"stationIds":[]})");

  auto changed = send(Method::put, "/printers/" + id, owner_,
                      R"({"name":"Bar","kind":"bluetooth","address":"AA:BB:CC:DD:EE:FF"})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(json(changed).find("isReceipt")->as_bool(), false);  // flags exactly as sent

  auto listed = send(Method::get, "/printers", manager_);
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(json(listed).as_array().size(), 1u);

  EXPECT_EQ(send(Method::delete_, "/printers/" + id, owner_).status, 204);
  struct Case {
    Method method;
    std::string path;
    std::optional<std::string> body;
  };
  const std::string body = R"({"name":"A","kind":"network","address":"h"})";
  const std::vector<Case> missing{
      {Method::delete_, "/printers/" + id, std::nullopt},   {Method::put, "/printers/" + id, body},
      {Method::delete_, "/printers/never", std::nullopt},   {Method::put, "/printers/never", body},
      {Method::post, "/printers/never/test", std::nullopt},
  };
  for (const auto& c : missing) {
    auto r = send(c.method, c.path, owner_, c.body);
    EXPECT_EQ(r.status, 404) << c.path << " " << r.body;
    EXPECT_EQ(error_code(r), "not_found") << c.path;
    EXPECT_EQ(message(r), "No such printer") << c.path;
  }
  EXPECT_EQ(send(Method::get, "/printers", owner_).body, "[]");
}

// Scanning needs the owner's permission; this hub has no Bluetooth, and says so.
TEST_F(PrinterRoutes, ScanWithoutBluetooth) {
  auto refused = send(Method::get, "/printers/bluetooth", manager_);
  EXPECT_EQ(refused.status, 403);
  auto r = send(Method::get, "/printers/bluetooth", owner_);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(error_code(r), "no_bluetooth");
  EXPECT_EQ(message(r), "This computer has no Bluetooth, or it's turned off");
}

// Every printer is answered; none of these can be reached here (no Bluetooth, no such device,
// and two addresses that do not read, stored as typed all the same).
TEST_F(PrinterRoutes, StatusAnswersEveryPrinter) {
  EXPECT_EQ(send(Method::get, "/printers/status", cashier_).body, "[]");
  const std::vector<std::string> ids{
      create(R"({"name":"A","kind":"bluetooth","address":"AA:BB:CC:DD:EE:FF"})"),
      create(R"({"name":"B","kind":"device","address":"/dev/usb/lp9"})"),
      create(R"({"name":"C","kind":"network","address":"cocina:+9100"})"),
      create(R"({"name":"D","kind":"bluetooth","address":"{AA:BB}"})"),
  };
  auto r = send(Method::get, "/printers/status", manager_);
  ASSERT_EQ(r.status, 200) << r.body;
  std::string want = "[";
  for (const auto& id : ids) {
    if (want.size() > 1) want += ",";
    want += R"({"id":")" + id + R"(","online":false})";
  }
  EXPECT_EQ(r.body, want + "]");
  EXPECT_EQ(scalar<std::string>("SELECT address FROM printer WHERE id = ?", ids[2]),
            "cocina:+9100");
}

// Receipt settings read their defaults, are normalised and limited by characters, and only the
// owner's role may change them.
TEST_F(PrinterRoutes, ReceiptSettings) {
  auto defaults = send(Method::get, "/settings/receipt", cashier_);
  ASSERT_EQ(defaults.status, 200);
  EXPECT_EQ(defaults.body, R"({"header":"","footer":"","autoPrint":true})");

  struct Case {
    const char* what;
    std::string body;
    std::uint16_t status;
    std::string answer;  // the body of a 200, the details of a 422
  };
  std::string wide;
  for (int i = 0; i < 400; ++i) wide += "\u00f1";  // 400 characters, 800 bytes
  const std::vector<Case> cases{
      {"an empty object", "{}", 200, R"({"header":"","footer":"","autoPrint":true})"},
      {"blank lines only", R"({"header":"  \n \n"})", 200,
       R"({"header":"","footer":"","autoPrint":true})"},
      {"trailing blanks, carriage returns and empty lines",
       R"({"header":"Casa  \r\n\r\nPepe \n\n"})", 200,
       R"({"header":"Casa\n\nPepe","footer":"","autoPrint":true})"},
      {"400 two-byte characters", R"({"header":")" + wide + R"("})", 200,
       R"({"header":")" + wide + R"(","footer":"","autoPrint":true})"},
      {"401 characters in both",
       R"({"header":")" + std::string(401, 'h') + R"(","footer":")" + std::string(401, 'f') +
           R"("})",
       422,
       R"({"fields":[{"code":"too_long","field":"header"},{"code":"too_long","field":"footer"}]})"},
  };
  for (const auto& c : cases) {
    auto r = send(Method::put, "/settings/receipt", owner_, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
    EXPECT_EQ(r.status == 200 ? r.body : details(r), c.answer) << c.what;
    if (r.status == 200) {
      EXPECT_EQ(send(Method::get, "/settings/receipt", cashier_).body, c.answer) << c.what;
    }
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM event WHERE type = 'settings.updated'"), 4);

  auto refused = send(Method::put, "/settings/receipt", manager_, "{}");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(details(refused), R"({"permission":"manage_settings"})");
}

}  // namespace
}  // namespace kelpo::hub
