#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "hub/routes/menu.hpp"
#include "hub/routes/photos.hpp"
#include "photos/image_fixtures.hpp"
#include "staff_hub_fixture.hpp"

namespace kelpo::hub {
namespace {

using core::json::Json;
using core::json::to_compact;
namespace images = photos::testing;

// The staff routes plus the menu and photo routes, with an owner, a manager and a cashier
// signed in on the hub's own interface.
class MenuRoutes : public testing::StaffHubTest {
 protected:
  void add_routes(RouteTable& table) override {
    routes::add_menu(table);
    routes::add_photos(table);
  }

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
  Json made(Method method, const std::string& path, const std::string& body,
            std::uint16_t status = 201) {
    auto r = send(method, path, owner_, body);
    EXPECT_EQ(r.status, status) << path << " " << r.body;
    return json(r);
  }
  std::string category() {
    return made(Method::post, "/categories", R"({"name":"Drinks"})").find("id")->as_string();
  }
  std::string product(const std::string& category_id) {
    return made(Method::post, "/products",
                R"({"categoryId":")" + category_id + R"(","name":"Cola","priceCents":2000})")
        .find("id")
        ->as_string();
  }

  // A request from a paired device of `kind` without a staff session.
  Response from_device(const std::string& kind, const std::string& path,
                       const std::string& query = {}) {
    Request r;
    r.path = std::string(kApiPrefix) + path;
    r.query = query;
    r.headers.add("x-test-device", kind + "-1");
    r.headers.add("x-test-kind", kind);
    return router_->handle(r);
  }

  Response upload(const std::string& product_id, const images::Bytes& bytes,
                  const std::string& session) {
    return send(Method::put, "/products/" + product_id + "/photo", session,
                std::string(bytes.begin(), bytes.end()));
  }
  Response get_photo(const std::string& product_id, const std::string& query,
                     std::optional<std::string> if_none_match = std::nullopt) {
    Request r;
    r.path = std::string(kApiPrefix) + "/products/" + product_id + "/photo";
    r.query = query;
    r.headers.add("X-Staff-Session", cashier_);
    if (if_none_match) r.headers.add("If-None-Match", *if_none_match);
    return router_->handle(r);
  }

  static std::string message(const Response& r) {
    auto body = core::json::parse(r.body);
    return body ? body->find("error")->find("message")->as_string() : std::string();
  }

  std::string owner_, manager_, cashier_;
};

TEST_F(MenuRoutes, ScreensReadTheMenuAsTheyAreAndRegistersSignedIn) {
  const std::string kitchen = sign_in(add_staff("Kit", "kitchen"));
  struct Case {
    const char* who;
    Response answer;
    std::uint16_t status;
  };
  const std::vector<Case> cases{
      {"station screen", from_device("kds", "/menu"), 200},
      {"table tablet", from_device("table", "/menu"), 200},
      {"register without a session", from_device("register", "/menu"), 401},
      {"kitchen role on the hub", send(Method::get, "/menu", kitchen), 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer.status, c.status) << c.who << " " << c.answer.body;
  }
  EXPECT_EQ(cases[0].answer.body, R"({"categories":[],"products":[],"taxRates":[],"stations":[]})");
}

TEST_F(MenuRoutes, WritesAskForASessionThenABodyThenThePermission) {
  struct Case {
    const char* what;
    Method method;
    std::string path;
    std::string session;
    std::string body;
    std::uint16_t status;
    std::string code;
    std::string permission;
  };
  const std::vector<Case> cases{
      {"no session, malformed body", Method::post, "/categories", "", "{", 401,
       "staff_session_required", ""},
      {"cashier, malformed body", Method::post, "/categories", cashier_, "{", 400, "invalid_json",
       ""},
      {"cashier, wrong shape", Method::post, "/products", cashier_, "{}", 422, "invalid_body", ""},
      {"cashier, sound body", Method::post, "/categories", cashier_, R"({"name":"X"})", 403,
       "forbidden", "manage_menu"},
      {"cashier switching availability", Method::patch, "/products/any", cashier_,
       R"({"available":false})", 403, "forbidden", "manage_menu"},
      {"manager on tax rates", Method::post, "/tax-rates", manager_,
       R"({"name":"VAT","rateBp":1600})", 403, "forbidden", "manage_settings"},
      {"blank name on an unknown id", Method::patch, "/categories/nope", manager_,
       R"({"name":"  "})", 422, "validation_failed", ""},
      {"unknown station on an unknown id", Method::patch, "/categories/nope", manager_,
       R"({"stationId":"x"})", 404, "not_found", ""},
  };
  for (const auto& c : cases) {
    auto r = call({.method = c.method,
                   .path = c.path,
                   .body = c.body,
                   .session = c.session.empty() ? std::nullopt : std::optional(c.session)});
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
    EXPECT_EQ(error_code(r), c.code) << c.what;
    if (!c.permission.empty()) {
      EXPECT_EQ(to_compact(*json(r).find("error")->find("details")),
                R"({"permission":")" + c.permission + "\"}")
          << c.what;
    }
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM category"), 0);
}

TEST_F(MenuRoutes, ArchivingAnswers204AndKeepsTheRow) {
  made(Method::post, "/tax-rates", R"({"name":"VAT","rateBp":1600})");
  const std::string extra =
      made(Method::post, "/tax-rates", R"({"name":"Extra","rateBp":800})").find("id")->as_string();
  const std::string drinks = category();
  const std::string cola = product(drinks);
  struct Case {
    std::string path;
    std::string noun;
  };
  for (const auto& c : std::vector<Case>{{"/products/" + cola, "product"},
                                         {"/categories/" + drinks, "category"},
                                         {"/tax-rates/" + extra, "tax rate"}}) {
    auto first = send(Method::delete_, c.path, owner_);
    EXPECT_EQ(first.status, 204) << c.path << " " << first.body;
    EXPECT_TRUE(first.body.empty());
    auto second = send(Method::delete_, c.path, owner_);
    EXPECT_EQ(second.status, 404);
    EXPECT_EQ(message(second), "No such " + c.noun);
  }
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM product WHERE archived_at IS NOT NULL"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM category WHERE archived_at IS NOT NULL"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM tax_rate"), 2);
  // The menu shows what is live only.
  EXPECT_EQ(json(send(Method::get, "/menu", cashier_)).find("taxRates")->as_array().size(), 1u);
}

TEST_F(MenuRoutes, TaxRateConflictsNameTheirCodes) {
  const std::string vat =
      made(Method::post, "/tax-rates", R"({"name":"VAT","rateBp":1600,"isDefault":false})")
          .find("id")
          ->as_string();
  // The first rate became the default though its body said otherwise; the second did not.
  EXPECT_FALSE(
      made(Method::post, "/tax-rates", R"({"name":"x","rateBp":0})").find("isDefault")->as_bool());
  auto refused = send(Method::delete_, "/tax-rates/" + vat, owner_);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(error_code(refused), "default_tax_rate");
  EXPECT_EQ(message(refused), "Choose another default rate first");
  auto bad = send(Method::post, "/tax-rates", owner_, R"({"name":" ","rateBp":10001})");
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(message(bad), "invalid input (name: required, rateBp: out_of_range)");
}

TEST_F(MenuRoutes, ProductConflictsAndUnknownReferences) {
  const std::string drinks = category();
  made(Method::post, "/products",
       R"({"categoryId":")" + drinks + R"(","name":"A","priceCents":1,"barcode":"77"})");
  auto clash =
      send(Method::post, "/products", owner_,
           R"({"categoryId":")" + drinks + R"(","name":"B","priceCents":1,"barcode":"77"})");
  EXPECT_EQ(clash.status, 409);
  EXPECT_EQ(message(clash), "Another product already uses this barcode");
  auto unknown =
      send(Method::post, "/products", owner_, R"({"categoryId":"nope","name":"B","priceCents":1})");
  EXPECT_EQ(unknown.status, 422);
  EXPECT_EQ(to_compact(*json(unknown).find("error")->find("details")),
            R"({"fields":[{"code":"unknown","field":"categoryId"}]})");
}

TEST_F(MenuRoutes, UploadsBecomeJpegsFittedToTheirBoxes) {
  const std::string cola = product(category());
  struct Case {
    const char* what;
    images::Bytes bytes;
    int photo_w, photo_h, thumb_w, thumb_h;
  };
  const std::vector<Case> cases{
      {"PNG 4000 x 3000", images::to_png(images::solid(4000, 3000, {200, 10, 10})), 800, 600, 360,
       270},
      {"WebP 640 x 480, never enlarged", images::to_webp(images::solid(640, 480, {10, 200, 10})),
       640, 480, 360, 270},
      {"JPEG 361 x 200", images::to_jpeg(images::solid(361, 200, {10, 10, 200})), 361, 200, 360,
       199},
  };
  std::int64_t last_version = 0;
  for (const auto& c : cases) {
    clock_.set(clock_.now_ms() + 10);
    auto r = upload(cola, c.bytes, manager_);
    ASSERT_EQ(r.status, 200) << c.what << " " << r.body;
    const Json answer = json(r);
    const std::int64_t version =
        static_cast<std::int64_t>(answer.find("photoVersion")->as_unsigned());
    EXPECT_EQ(version, clock_.now_ms()) << c.what;
    EXPECT_GT(version, last_version);
    last_version = version;
    EXPECT_EQ(answer.find("photoUrl")->as_string(),
              "/api/v1/products/" + cola + "/photo?v=" + std::to_string(version));

    auto photo = get_photo(cola, "v=" + std::to_string(version));
    ASSERT_EQ(photo.status, 200) << c.what;
    EXPECT_EQ(photo.headers.find("content-type"), "image/jpeg");
    const auto decoded = images::decode(images::Bytes(photo.body.begin(), photo.body.end()));
    EXPECT_EQ(decoded.width, c.photo_w) << c.what;
    EXPECT_EQ(decoded.height, c.photo_h) << c.what;
    auto thumb = get_photo(cola, "size=thumb");
    ASSERT_EQ(thumb.status, 200) << c.what;
    const auto small = images::decode(images::Bytes(thumb.body.begin(), thumb.body.end()));
    EXPECT_EQ(small.width, c.thumb_w) << c.what;
    EXPECT_EQ(small.height, c.thumb_h) << c.what;
  }
  EXPECT_EQ(scalar<std::string>("SELECT content_type FROM product_photo"), "image/jpeg");
}

TEST_F(MenuRoutes, AnythingButAnImageWithinTheLimitsIsRefused) {
  const std::string cola = product(category());
  struct Case {
    const char* what;
    images::Bytes bytes;
  };
  const std::string text = "just some text";
  const std::vector<Case> cases{
      {"text", images::Bytes(text.begin(), text.end())},
      {"empty", {}},
      {"GIF", images::Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
      {"12001 pixels wide", images::solid_png(12001, 10, {1, 2, 3})},
      {"12000 x 12000 with alpha, over 512 MiB decoded",
       images::solid_png(12000, 12000, {1, 2, 3, 4})},
  };
  for (const auto& c : cases) {
    auto r = upload(cola, c.bytes, manager_);
    EXPECT_EQ(r.status, 422) << c.what;
    EXPECT_EQ(error_code(r), "not_an_image") << c.what;
    EXPECT_EQ(message(r), "Use a JPEG, PNG or WebP photo") << c.what;
  }
  const auto png = images::to_png(images::solid(20, 20, {1, 2, 3}));
  // The image is judged before the product is looked up.
  auto missing = upload("nope", png, manager_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(message(missing), "No such product");
  EXPECT_EQ(upload("nope", images::Bytes(text.begin(), text.end()), manager_).status, 422);
  EXPECT_EQ(upload(cola, png, cashier_).status, 403);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM product_photo"), 0);

  Request big;
  big.method = Method::put;
  big.path = std::string(kApiPrefix) + "/products/" + cola + "/photo";
  big.headers.add("X-Staff-Session", manager_);
  big.body_too_large = true;
  EXPECT_EQ(router_->handle(big).status, 413);
}

TEST_F(MenuRoutes, PhotoReadsRevalidateByEntityTag) {
  const std::string cola = product(category());
  clock_.set(kT0 + 77);
  ASSERT_EQ(upload(cola, images::to_png(images::solid(30, 20, {9, 9, 9})), manager_).status, 200);
  const std::string v = "v=" + std::to_string(kT0 + 77);
  const std::string tag = "\"" + cola + "-" + std::to_string(kT0 + 77) + "\"";
  const std::string thumb_tag = "\"" + cola + "-" + std::to_string(kT0 + 77) + "-thumb\"";

  struct Case {
    const char* what;
    std::string query;
    std::optional<std::string> if_none_match;
    std::uint16_t status;
    std::string etag;
    std::string cache;
  };
  const std::string year = "private, max-age=31536000, immutable";
  const std::string revalidate = "private, no-cache";
  const std::vector<Case> cases{
      {"current version", v, std::nullopt, 200, tag, year},
      {"no version", "", std::nullopt, 200, tag, revalidate},
      {"stale version", "v=1", std::nullopt, 200, tag, revalidate},
      {"matching tag", v, tag, 304, tag, year},
      {"tag second in a list", "", "\"x\" , " + tag, 304, tag, revalidate},
      {"tag without quotes", "", tag.substr(1, tag.size() - 2), 200, tag, revalidate},
      {"weak tag", "", "W/" + tag, 200, tag, revalidate},
      {"wildcard", "", "*", 200, tag, revalidate},
      {"thumbnail", "size=thumb", thumb_tag, 304, thumb_tag, revalidate},
      {"size is case-sensitive", "size=THUMB", std::nullopt, 200, tag, revalidate},
      {"other sizes give the photo", "size=small", std::nullopt, 200, tag, revalidate},
  };
  for (const auto& c : cases) {
    auto r = get_photo(cola, c.query, c.if_none_match);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.headers.find("etag"), c.etag) << c.what;
    EXPECT_EQ(r.headers.find("cache-control"), c.cache) << c.what;
    EXPECT_EQ(r.body.empty(), c.status == 304) << c.what;
  }
  EXPECT_EQ(get_photo(cola, "v=abc").status, 400);
  EXPECT_EQ(from_device("table", "/products/" + cola + "/photo").status, 200);
  EXPECT_EQ(from_device("register", "/products/" + cola + "/photo").status, 401);
}

TEST_F(MenuRoutes, AMissingThumbnailIsMadeOnceAtItsFirstRead) {
  const std::string cola = product(category());
  ASSERT_EQ(upload(cola, images::to_png(images::solid(1000, 4000, {9, 9, 9})), manager_).status,
            200);
  exec("UPDATE product_photo SET thumb = NULL");
  auto made_now = get_photo(cola, "size=thumb");
  ASSERT_EQ(made_now.status, 200);
  const auto small = images::decode(images::Bytes(made_now.body.begin(), made_now.body.end()));
  EXPECT_EQ(small.width, 180);
  EXPECT_EQ(small.height, 720);
  EXPECT_EQ(scalar<std::int64_t>("SELECT length(thumb) FROM product_photo"),
            static_cast<std::int64_t>(made_now.body.size()));

  auto removed = send(Method::delete_, "/products/" + cola + "/photo", manager_);
  ASSERT_EQ(removed.status, 200);
  EXPECT_TRUE(json(removed).find("photoVersion")->is_null());
  EXPECT_TRUE(json(removed).find("photoUrl")->is_null());
  for (const std::string query : {"", "size=thumb"}) {
    auto gone = get_photo(cola, query);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(message(gone), "This product has no photo");
  }
  auto none = send(Method::delete_, "/products/nope/photo", manager_);
  EXPECT_EQ(message(none), "No such product");
}

}  // namespace
}  // namespace kelpo::hub
