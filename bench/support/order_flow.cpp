#include "support/order_flow.hpp"
#include "store/open_options.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/id.hpp"
#include "hub/api/router.hpp"
#include "hub/hub.hpp"
#include "hub/state.hpp"
#include "hub/store_seams.hpp"
#include "store/store.hpp"

namespace kelpo::bench {

using core::json::Json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kOwnerPin = "0123";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

Json parsed(const ApiAnswer& answer, int expected, const char* what) {
  if (answer.status != expected) {
    throw std::runtime_error(std::string(what) + " answered " + std::to_string(answer.status) +
                             ": " + answer.body);
  }
  auto value = kelpo::core::json::parse(answer.body);
  if (!value) throw std::runtime_error(std::string(what) + " answered unreadable JSON");
  return std::move(*value);
}

std::string text_of(const Json& object, const char* name) {
  const Json* value = object.find(name);
  if (value == nullptr || !value->is_string()) {
    throw std::runtime_error(std::string("no text member ") + name);
  }
  return value->as_string();
}

std::int64_t integer_of(const Json& object, const char* name) {
  const Json* value = object.find(name);
  if (value == nullptr) throw std::runtime_error(std::string("no member ") + name);
  return value->kind() == Json::Kind::unsigned_integer
             ? static_cast<std::int64_t>(value->as_unsigned())
             : value->as_signed();
}

ApiHeaders keyed(const std::string& session) {
  return {{"Idempotency-Key", kelpo::core::id::new_id()}, {"X-Staff-Session", session}};
}

// A fresh hub made ready to sell through the API, as a restaurant's first day starts.
Till set_up(const ApiCall& call) {
  parsed(call("POST", "/setup",
              R"({"restaurantName":"Casa","currency":"EUR","timezone":"UTC","locale":"en",)"
              R"("taxInclusive":false,"taxRates":[{"name":"IVA","rateBp":1000,"isDefault":true}],)"
              R"("ownerName":"Ana","ownerPin":")" +
                  std::string(kOwnerPin) + R"("})",
              {{"Idempotency-Key", "setup"}}),
         201, "setup");
  const Json directory = parsed(call("GET", "/staff/directory", {}, {}), 200, "staff directory");
  if (!directory.is_array() || directory.as_array().empty()) {
    throw std::runtime_error("the staff directory is empty");
  }
  const std::string owner = text_of(directory.as_array().front(), "id");
  Till till;
  till.session =
      text_of(parsed(call("POST", "/sessions",
                          R"({"staffId":")" + owner + R"(","pin":")" + kOwnerPin + R"("})", {}),
                     201, "sign-in"),
              "token");
  parsed(call("POST", "/shifts", R"({"openingFloatCents":10000})", keyed(till.session)), 201,
         "open shift");
  add_category(call, till, "Tacos", {{"Al pastor", 1850}, {"Suadero", 1700}, {"Horchata", 900}});
  return till;
}

void add_category(const ApiCall& call, Till& till, const std::string& name,
                  std::initializer_list<std::pair<const char*, int>> products) {
  const std::string category = text_of(
      parsed(call("POST", "/categories", R"({"name":")" + name + R"("})", keyed(till.session)), 201,
             "category"),
      "id");
  for (const auto& [product, price] : products) {
    till.products.push_back(
        text_of(parsed(call("POST", "/products",
                            R"({"categoryId":")" + category + R"(","name":")" + product +
                                R"(","priceCents":)" + std::to_string(price) + "}",
                            keyed(till.session)),
                       201, "product"),
                "id"));
  }
}

// One order from the register: create, send, pay its total in cash. Throws on any other answer.
// `between_steps` runs after the create and after the send.
FlowTimes order_flow(const ApiCall& call, const Till& till,
                     const std::function<void()>& between_steps) {
  FlowTimes t;
  const auto start = Clock::now();
  std::string lines;
  for (std::size_t i = 0; i < till.products.size(); ++i) {
    lines += std::string(i ? "," : "") + R"({"productId":")" + till.products[i] +
             R"(","quantity":)" + (i == 1 ? "2" : "1") + "}";
  }
  const Json order = parsed(
      call("POST", "/orders", R"({"type":"takeout","lines":[)" + lines + "]}", keyed(till.session)),
      201, "create order");
  t.create = ms_since(start);
  if (between_steps) between_steps();
  const std::string id = text_of(order, "id");
  const std::int64_t total = integer_of(order, "totalCents");
  auto at = Clock::now();
  parsed(call("POST", "/orders/" + id + "/send", "{}", keyed(till.session)), 200, "send");
  t.send = ms_since(at);
  if (between_steps) between_steps();
  at = Clock::now();
  const Json paid =
      parsed(call("POST", "/orders/" + id + "/payments",
                  R"({"method":"cash","tenderedCents":)" + std::to_string(total) + "}",
                  keyed(till.session)),
             201, "cash payment");
  t.pay = ms_since(at);
  const Json* closed = paid.find("closed");
  if (closed == nullptr || !closed->is_bool() || !closed->as_bool()) {
    throw std::runtime_error("the payment did not close the order");
  }
  t.whole = ms_since(start);
  return t;
}

struct RecordedRouter::Impl {
  std::shared_ptr<hub::ServerState> state;
  std::shared_ptr<const hub::Router> router;
};

RecordedRouter::RecordedRouter(const std::filesystem::path& dir, SqlRecorder& recorder)
    : impl_(std::make_unique<Impl>()) {
  store::OpenOptions options;
  options.pool.on_open = [&recorder](store::db::Connection& c) { recorder.attach(c.handle()); };
  auto opened = store::Store::open(dir / "kelpo.db", options);
  if (!opened) throw std::runtime_error("cannot open the store: " + opened.error().text());
  {
    // The writer is one connection kept for the store's life: attached once, through a
    // transaction that is then dropped.
    auto tx = opened->begin();
    if (!tx) throw std::runtime_error(tx.error().text());
    recorder.attach(tx->connection().handle());
  }
  impl_->state = std::make_shared<hub::ServerState>();
  impl_->state->local_token = core::id::new_id();
  impl_->state->store.emplace(std::move(*opened));
  hub::connect_store_seams(*impl_->state);
  impl_->router = hub::router(impl_->state);
}

RecordedRouter::~RecordedRouter() = default;

ApiAnswer RecordedRouter::call(std::string_view method, const std::string& target,
                               const std::string& body, const ApiHeaders& headers) {
  hub::Request request;
  request.method = hub::method_from_text(method);
  request.method_name = std::string(method);
  request.path = "/api/v1" + target;
  request.headers.add("Authorization", "Bearer " + impl_->state->local_token);
  if (!body.empty()) request.headers.add("Content-Type", "application/json");
  for (const auto& [name, value] : headers) request.headers.add(name, value);
  request.body = body;
  const auto response = impl_->router->handle(request);
  return ApiAnswer{response.status, response.body};
}

ApiCall RecordedRouter::caller() {
  return [this](std::string_view method, const std::string& target, const std::string& body,
                const ApiHeaders& headers) { return call(method, target, body, headers); };
}

RecordedOrder record_one_order(const std::filesystem::path& dir, SqlRecorder& recorder) {
  RecordedRouter router(dir, recorder);
  const ApiCall call = router.caller();
  RecordedOrder recorded;
  recorded.till = set_up(call);
  order_flow(call, recorded.till);  // the first order warms caches that later ones find warm
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  recorded.since_ms = core::id::now_ms();
  recorder.start();
  order_flow(call, recorded.till, [&] { recorded.steps_at.push_back(recorder.recorded()); });
  recorded.statements = recorder.stop();
  recorded.until_ms = core::id::now_ms();
  return recorded;
}

}  // namespace kelpo::bench
