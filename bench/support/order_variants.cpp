#include "support/order_variants.hpp"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "core/id.hpp"

namespace kelpo::bench {
namespace {

using core::json::Json;

struct Line {
  std::size_t product;
  int quantity;
};

// Creates a takeout order of `lines` and sends it; its JSON as the create answered.
Json sent_order(const ApiCall& call, const Till& till, const std::vector<Line>& lines) {
  std::string body;
  for (const Line& line : lines) {
    body += std::string(body.empty() ? "" : ",") + R"({"productId":")" +
            till.products.at(line.product) + R"(","quantity":)" + std::to_string(line.quantity) +
            "}";
  }
  const Json created = parsed(
      call("POST", "/orders", R"({"type":"takeout","lines":[)" + body + "]}", keyed(till.session)),
      201, "create order");
  parsed(call("POST", "/orders/" + text_of(created, "id") + "/send", "{}", keyed(till.session)),
         200, "send");
  return created;
}

Json pay(const ApiCall& call, const Till& till, const std::string& order, const std::string& body) {
  return parsed(call("POST", "/orders/" + order + "/payments", body, keyed(till.session)), 201,
                "payment");
}

std::string cash(std::int64_t cents) {
  return R"({"method":"cash","tenderedCents":)" + std::to_string(cents) + "}";
}

std::string card(std::int64_t cents, std::int64_t tip = 0) {
  return R"({"method":"card","amountCents":)" + std::to_string(cents) + R"(,"tipCents":)" +
         std::to_string(tip) + "}";
}

// What is left to pay on the order, as it reads now.
std::int64_t balance_of(const ApiCall& call, const Till& till, const std::string& order) {
  return integer_of(parsed(call("GET", "/orders/" + order, {}, {{"X-Staff-Session", till.session}}),
                           200, "order"),
                    "balanceCents");
}

std::string first_item(const Json& order, std::size_t at) {
  const Json* items = order.find("items");
  if (items == nullptr || !items->is_array() || items->as_array().size() <= at) {
    throw std::runtime_error("the order has too few items");
  }
  return text_of(items->as_array()[at], "id");
}

struct Kind {
  const char* name;
  int weight;
  std::function<void(const ApiCall&, const Till&)> take;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"3 lines, cash", 6,
       [](const ApiCall& call, const Till& till) {
         const Json order = sent_order(call, till, {{0, 1}, {1, 2}, {2, 1}});
         pay(call, till, text_of(order, "id"), cash(integer_of(order, "totalCents")));
       }},
      {"1 line, card with a tip", 5,
       [](const ApiCall& call, const Till& till) {
         const Json order = sent_order(call, till, {{3, 1}});
         pay(call, till, text_of(order, "id"), card(integer_of(order, "totalCents"), 150));
       }},
      {"5 lines, card then cash", 3,
       [](const ApiCall& call, const Till& till) {
         const Json order = sent_order(call, till, {{4, 2}, {5, 1}, {6, 1}, {7, 3}, {0, 1}});
         const std::string id = text_of(order, "id");
         const std::int64_t total = integer_of(order, "totalCents");
         pay(call, till, id, card(total / 2));
         pay(call, till, id, cash(total - total / 2));
       }},
      {"2 lines, 10% off, cash", 3,
       [](const ApiCall& call, const Till& till) {
         const std::string id = text_of(sent_order(call, till, {{1, 1}, {5, 2}}), "id");
         parsed(call("POST", "/orders/" + id + "/discounts",
                     R"({"kind":"percent","value":1000,"reason":"regular"})", keyed(till.session)),
                200, "discount");
         pay(call, till, id, cash(balance_of(call, till, id)));
       }},
      {"3 lines, one voided, card", 1,
       [](const ApiCall& call, const Till& till) {
         const Json order = sent_order(call, till, {{2, 1}, {6, 1}, {7, 1}});
         const std::string id = text_of(order, "id");
         parsed(call("POST", "/orders/" + id + "/items/" + first_item(order, 0) + "/void",
                     R"({"reason":"wrong dish","wasMade":false})", keyed(till.session)),
                200, "void item");
         pay(call, till, id, card(balance_of(call, till, id)));
       }},
      {"2 lines, voided", 1,
       [](const ApiCall& call, const Till& till) {
         const std::string id = text_of(sent_order(call, till, {{3, 1}, {4, 1}}), "id");
         parsed(call("POST", "/orders/" + id + "/void", R"({"reason":"left","wasMade":false})",
                     keyed(till.session)),
                200, "void order");
       }},
      {"2 lines, card, part refunded", 1,
       [](const ApiCall& call, const Till& till) {
         const Json order = sent_order(call, till, {{0, 1}, {5, 1}});
         const Json paid =
             pay(call, till, text_of(order, "id"), card(integer_of(order, "totalCents")));
         const Json* payment = paid.find("payment");
         if (payment == nullptr) throw std::runtime_error("the payment answer has no payment");
         parsed(call("POST", "/payments/" + text_of(*payment, "id") + "/refunds",
                     R"({"amountCents":500,"reason":"cold"})", keyed(till.session)),
                201, "refund");
       }},
  };
  return all;
}

// Five more products beside set_up's three, in a second category.
void add_products(const ApiCall& call, Till& till) {
  add_category(call, till, "Drinks",
               {{"Agua fresca", 650},
                {"Quesadilla", 1400},
                {"Elote", 750},
                {"Cerveza", 550},
                {"Flan", 800}});
}

}  // namespace

RecordedHistory record_order_variants(const std::filesystem::path& dir, SqlRecorder& recorder) {
  RecordedRouter router(dir, recorder);
  const ApiCall call = router.caller();
  RecordedHistory history;
  history.till = set_up(call);
  add_products(call, history.till);
  const Json current =
      parsed(call("GET", "/shifts/current", {}, {{"X-Staff-Session", history.till.session}}), 200,
             "current shift");
  const Json* shift = current.find("shift");
  if (shift == nullptr || !shift->is_object()) throw std::runtime_error("no shift is open");
  history.shift_id = text_of(*shift, "id");
  for (const Kind& kind : kinds()) {
    kind.take(call, history.till);  // the first warms caches that later ones find warm
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RecordedVariant variant{kind.name, kind.weight, {}, core::id::now_ms(), 0};
    recorder.start();
    kind.take(call, history.till);
    variant.statements = recorder.stop();
    variant.until_ms = core::id::now_ms();
    history.variants.push_back(std::move(variant));
  }
  return history;
}

}  // namespace kelpo::bench
