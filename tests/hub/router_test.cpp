#include "hub/api/router.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelpo::hub {
namespace {

// A handler that answers with the matched template and its parameters, so tests see which
// route ran.
Handler echo(std::string name) {
  return [name](Context& ctx) -> Result {
    std::string body = name;
    for (const auto& [k, v] : ctx.request().path_params) body += " " + k + "=" + v;
    return Response::text(200, body);
  };
}

Route route(Method m, std::string path, Access access = device_only()) {
  return Route{
      .method = m, .path = path, .access = access, .needs_store = false, .handler = echo(path)};
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    auto table = std::make_shared<RouteTable>();
    table->add(route(Method::get, "/health", public_route()));
    table->add(route(Method::get, "/menu"));
    table->add(route(Method::get, "/orders"));
    table->add(route(Method::post, "/orders"));
    table->add(route(Method::post, "/orders/quote"));
    table->add(route(Method::get, "/orders/{id}"));
    table->add(route(Method::post, "/orders/{id}/items/{item_id}/void"));
    table->add(route(Method::get, "/devices/me"));
    table->add(route(Method::patch, "/devices/{id}"));
    table->add(route(Method::delete_, "/devices/{id}"));
    // Registered placeholder-first, so the earlier literal must win over the earlier template.
    table->add(route(Method::get, "/floor/{id}/tables"));
    table->add(route(Method::get, "/floor/areas/{id}"));
    // A stand-in for device authentication: refuses requests without "x-pass".
    Layer gate = [this](Request& r, const Next& next) -> Response {
      ++gate_calls;
      if (!r.headers.find("x-pass")) return Response::text(401, "gate");
      return next(r);
    };
    router = std::make_unique<Router>(table, std::vector<Layer>{gate});
  }

  Response call(Method m, std::string path, bool pass = true) {
    Request r;
    r.method = m;
    r.path = std::move(path);
    if (pass) r.headers.add("X-Pass", "1");
    last = r;
    auto res = router->handle(r);
    last = r;
    return res;
  }

  std::unique_ptr<Router> router;
  Request last;
  int gate_calls = 0;
};

TEST_F(RouterTest, MatchesTemplatesExactlyUnderThePrefix) {
  struct Case {
    Method method;
    std::string path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {Method::get, "/api/v1/health", 200, "/health"},
      {Method::get, "/api/v1/orders", 200, "/orders"},
      {Method::post, "/api/v1/orders/quote", 200, "/orders/quote"},
      {Method::get, "/api/v1/orders/abc", 200, "/orders/{id} id=abc"},
      {Method::get, "/api/v1/orders/a%20b", 200, "/orders/{id} id=a b"},
      {Method::post, "/api/v1/orders/o1/items/i2/void", 200,
       "/orders/{id}/items/{item_id}/void id=o1 item_id=i2"},
      // Literal segments win over placeholders.
      {Method::get, "/api/v1/devices/me", 200, "/devices/me"},
      {Method::patch, "/api/v1/devices/d1", 200, "/devices/{id} id=d1"},
      {Method::get, "/api/v1/floor/areas/tables", 200, "/floor/areas/{id} id=tables"},
      {Method::get, "/api/v1/floor/f1/tables", 200, "/floor/{id}/tables id=f1"},
  };
  for (const auto& c : cases) {
    const auto res = call(c.method, c.path);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(res.body, c.body) << c.path;
  }
}

TEST_F(RouterTest, UnknownPathsAnswer404WithoutAuthentication) {
  const std::vector<std::string> paths = {
      "/health",
      "/api/v1",
      "/api/v1/",
      "/api/v1/health/",
      "/api/v1//health",
      "/api/v2/health",
      "/api/v1/orders/",
      "/api/v1/nothing",
      "/api/v1/orders/x/y",
      "/api/v1health",
      "/api/v1/floor//tables",
      "/api/v1/orders/o1/items/i2/void/x/y/z",
  };
  for (const auto& path : paths) {
    for (const bool pass : {true, false}) {
      const auto res = call(Method::get, path, pass);
      EXPECT_EQ(res.status, 404) << path;
      EXPECT_EQ(res.body, R"({"error":{"code":"not_found","message":"No such endpoint"}})") << path;
      EXPECT_EQ(res.headers.find("content-type"), "application/json");
    }
  }
  EXPECT_EQ(gate_calls, 0);
}

TEST_F(RouterTest, WrongMethodOnAProtectedPathAnswers405AfterTheLayers) {
  auto refused = call(Method::delete_, "/api/v1/menu", false);
  EXPECT_EQ(refused.status, 401);

  auto res = call(Method::delete_, "/api/v1/menu");
  EXPECT_EQ(res.status, 405);
  EXPECT_TRUE(res.body.empty());
  EXPECT_EQ(res.headers.find("allow"), "GET");

  // A literal path keeps its own methods: DELETE /devices/me does not fall to /devices/{id}.
  EXPECT_EQ(call(Method::delete_, "/api/v1/devices/me").status, 405);
  EXPECT_EQ(call(Method::put, "/api/v1/orders").status, 405);
  EXPECT_EQ(call(Method::post, "/api/v1/health").status, 405);
}

TEST_F(RouterTest, LayersRunOnlyOnProtectedRoutes) {
  EXPECT_EQ(call(Method::get, "/api/v1/health", false).status, 200);
  EXPECT_EQ(gate_calls, 0);
  EXPECT_EQ(call(Method::get, "/api/v1/menu", false).status, 401);
  EXPECT_EQ(call(Method::get, "/api/v1/menu", true).status, 200);
  EXPECT_EQ(gate_calls, 2);
  EXPECT_EQ(last.route_template, "/menu");
}

TEST_F(RouterTest, HeadIsServedByTheGetRoute) {
  const auto res = call(Method::head, "/api/v1/orders/7");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "/orders/{id} id=7");  // the server drops the body on the wire
}

TEST_F(RouterTest, PreflightIsAnsweredForEveryPathBeforeRouting) {
  for (const std::string path : {"/api/v1/menu", "/nowhere", "/api/v1/orders/1"}) {
    const auto res = call(Method::options, path, false);
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.headers.find("access-control-allow-origin"), "*");
    EXPECT_EQ(res.headers.find("access-control-allow-methods"), "GET,POST,PATCH,PUT,DELETE");
    EXPECT_EQ(res.headers.find("access-control-allow-headers"),
              "authorization,content-type,idempotency-key,x-staff-session,x-override-token");
  }
  EXPECT_EQ(gate_calls, 0);
}

TEST_F(RouterTest, EveryAnswerCarriesTheAllowOriginHeader) {
  for (const auto& res : {call(Method::get, "/api/v1/health"), call(Method::get, "/x"),
                          call(Method::get, "/api/v1/menu", false)}) {
    EXPECT_EQ(res.headers.find("access-control-allow-origin"), "*");
    EXPECT_FALSE(res.headers.find("access-control-expose-headers"));
  }
}

// The head alone decides whether a request goes on: a head check refuses it before any layer
// runs (and before the server reads a byte of its body); an admitted request learns the most body
// bytes its route takes.
TEST(RouterAdmission, TheHeadIsJudgedAloneAndAdmittedWithItsRoutesBodyLimit) {
  auto table = std::make_shared<RouteTable>();
  table->add(route(Method::post, "/orders"));
  auto quote = route(Method::post, "/orders/quote");
  quote.idempotency = Idempotency::exempt_changes_nothing;
  table->add(quote);
  table->add(route(Method::put, "/settings/backup"));
  auto photo = route(Method::put, "/products/{id}/photo");
  photo.body_limit = 15 * 1024 * 1024;
  table->add(photo);
  table->add(route(Method::get, "/health", public_route()));
  auto pair = route(Method::post, "/pair", public_route());
  pair.body_limit = 4096;
  table->add(pair);
  int checks = 0;
  int layers = 0;
  HeadCheck gate = [&](Request& r) -> std::optional<Response> {
    ++checks;
    if (!r.headers.find("x-pass")) return Response::text(401, "gate");
    return std::nullopt;
  };
  Layer counted = [&](Request& r, const Next& next) {
    ++layers;
    return next(r);
  };
  const Router router(table, {gate}, {counted});

  const struct {
    Method method;
    std::string path;
    bool pass;
    int refused_with;  // 0: admitted
    std::size_t body_limit;
  } cases[] = {
      {Method::post, "/orders", true, 0, 1'048'576},        // the idempotency layer's limit
      {Method::post, "/orders/quote", true, 0, 2'097'152},  // exempt: the JSON reader's
      {Method::put, "/settings/backup", true, 0, 2'097'152},
      {Method::put, "/products/p1/photo", true, 0, 15'728'640},
      // Public: no check at all, and no body beyond what the route declares it reads.
      {Method::get, "/health", false, 0, 0},
      {Method::post, "/pair", false, 0, 4096},
      {Method::post, "/health", false, 0, 0},  // its 405 reads nothing
      {Method::post, "/orders", false, 401, 0},
      {Method::put, "/products/p1/photo", false, 401, 0},
      {Method::post, "/nothing/here", true, 404, 0},
  };
  for (const auto& c : cases) {
    Request r;
    r.method = c.method;
    r.path = std::string(kApiPrefix) + c.path;
    if (c.pass) r.headers.add("x-pass", "1");
    const auto admission = router.admit(r);
    if (c.refused_with != 0) {
      ASSERT_TRUE(admission.answer) << c.path;
      EXPECT_EQ(admission.answer->status, c.refused_with) << c.path;
      EXPECT_TRUE(admission.answer->headers.find("access-control-allow-origin")) << c.path;
    } else {
      EXPECT_FALSE(admission.answer) << c.path;
      EXPECT_EQ(admission.body_limit, c.body_limit) << c.path;
    }
  }
  EXPECT_EQ(checks, 6) << "every protected head is checked; public and unknown paths are not";
  EXPECT_EQ(layers, 0) << "no layer runs before the body is read";
}

TEST(RouteTable, RefusesTheSameMethodAndTemplateTwice) {
  RouteTable table;
  table.add(route(Method::get, "/menu"));
  table.add(route(Method::post, "/menu"));
  EXPECT_THROW(table.add(route(Method::get, "/menu")), std::logic_error);
}

TEST(RouterFaults, AThrowingHandlerAnswers500InTheErrorBody) {
  auto table = std::make_shared<RouteTable>();
  table->add(Route{.method = Method::get,
                   .path = "/boom",
                   .access = public_route(),
                   .needs_store = false,
                   .handler = [](Context&) -> Result { throw std::runtime_error("broken"); }});
  Router router(table, {});
  Request r;
  r.path = "/api/v1/boom";
  const auto res = router.handle(r);
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body,
            R"({"error":{"code":"internal_error","message":"Something went wrong on the hub"}})");
}

}  // namespace
}  // namespace kelpo::hub
