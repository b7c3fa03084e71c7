// Reads and writes a large order-like record with the record layer and prints MB/s, next to
// Boost.JSON parsing the same bytes. Figures only; nothing is checked against a threshold.

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace bench {

namespace json = kelpo::core::json;

enum class Change { remove, extra };
constexpr auto describe(json::For<Change>) {
  return json::enumeration<Change>("Change", {"remove", "extra"});
}
enum class KitchenStatus { fresh, preparing, ready };
constexpr auto describe(json::For<KitchenStatus>) {
  return json::enumeration<KitchenStatus>("KitchenStatus", {"new", "preparing", "ready"});
}

struct Modifier {
  std::string id;
  std::string name;
  std::int64_t price_delta_cents = 0;
};
constexpr auto describe(json::For<Modifier>) {
  using json::field;
  return json::record<Modifier>("QuotedModifier", field("id", &Modifier::id),
                                field("name", &Modifier::name),
                                field("priceDeltaCents", &Modifier::price_delta_cents));
}

struct IngredientChange {
  std::string ingredient_id;
  Change change = Change::remove;
};
constexpr auto describe(json::For<IngredientChange>) {
  using json::field;
  return json::record<IngredientChange>("IngredientChange",
                                        field("ingredientId", &IngredientChange::ingredient_id),
                                        field("change", &IngredientChange::change));
}

struct Item {
  std::string id;
  std::string product_id;
  std::string name;
  std::int64_t quantity = 0;
  std::int64_t unit_price_cents = 0;
  std::int64_t line_total_cents = 0;
  std::vector<Modifier> modifiers;
  std::vector<IngredientChange> changes;
  std::optional<std::string> notes;
  std::optional<KitchenStatus> kitchen_status;
  bool voided = false;
};
constexpr auto describe(json::For<Item>) {
  using json::field;
  return json::record<Item>(
      "OrderItem", field("id", &Item::id), field("productId", &Item::product_id),
      field("name", &Item::name), field("quantity", &Item::quantity),
      field("unitPriceCents", &Item::unit_price_cents),
      field("lineTotalCents", &Item::line_total_cents), field("modifiers", &Item::modifiers),
      field("changes", &Item::changes), field("notes", &Item::notes),
      field("kitchenStatus", &Item::kitchen_status), field("voided", &Item::voided));
}

struct Order {
  std::string id;
  std::int64_t number = 0;
  std::optional<std::string> table_id;
  std::vector<Item> items;
  std::int64_t subtotal_cents = 0;
  std::int64_t total_cents = 0;
  std::int64_t created_at = 0;
};
constexpr auto describe(json::For<Order>) {
  using json::field;
  return json::record<Order>("Order", field("id", &Order::id), field("number", &Order::number),
                             field("tableId", &Order::table_id), field("items", &Order::items),
                             field("subtotalCents", &Order::subtotal_cents),
                             field("totalCents", &Order::total_cents),
                             field("createdAt", &Order::created_at));
}

Order make_order(int items) {
  Order order{"0190a1b2-0000-7000-8000-000000000001", 42, "t-7", {}, 0, 0, 1734000000000};
  for (int i = 0; i < items; ++i) {
    Item item;
    item.id = "0190a1b2-0000-7000-8000-" + std::to_string(100000000000 + i);
    item.product_id = "0190a1b2-0000-7000-9000-" + std::to_string(200000000000 + i % 50);
    item.name = i % 3 ? "Tacos al pastor" : "Agua de jamaica \"grande\" — sin azúcar";
    item.quantity = 1 + i % 4;
    item.unit_price_cents = 4500 + i;
    item.line_total_cents = item.unit_price_cents * item.quantity;
    item.modifiers = {{"m-1", "Grande", 1500}, {"m-2", "Doble proteína", 2500}};
    if (i % 2) item.changes = {{"ing-cebolla", Change::remove}, {"ing-queso", Change::extra}};
    if (i % 5 == 0) item.notes = "sin cilantro\npor favor";
    if (i % 3 == 0) item.kitchen_status = KitchenStatus::preparing;
    order.subtotal_cents += item.line_total_cents;
    order.items.push_back(std::move(item));
  }
  order.total_cents = order.subtotal_cents;
  return order;
}

template <class Fn>
double megabytes_per_second(std::size_t bytes, Fn&& fn) {
  using clock = std::chrono::steady_clock;
  int rounds = 0;
  const auto start = clock::now();
  auto now = start;
  do {
    fn();
    ++rounds;
    now = clock::now();
  } while (now - start < std::chrono::milliseconds(700));
  const double seconds = std::chrono::duration<double>(now - start).count();
  return static_cast<double>(bytes) * rounds / seconds / 1e6;
}

}  // namespace bench

int main() {
  namespace json = kelpo::core::json;
  const bench::Order order = bench::make_order(4000);
  const std::string text = json::write(order);
  std::printf("order text: %zu bytes, %zu items\n", text.size(), order.items.size());

  std::size_t sink = 0;
  const double read_typed = bench::megabytes_per_second(text.size(), [&] {
    auto read = json::read<bench::Order>(text);
    sink += read->items.size();
  });
  const double write_typed =
      bench::megabytes_per_second(text.size(), [&] { sink += json::write(order).size(); });
  const double parse_value = bench::megabytes_per_second(text.size(), [&] {
    auto value = json::parse(text);
    sink += value->is_object();
  });
  const double value_form = bench::megabytes_per_second(
      text.size(), [&] { sink += json::to_compact(json::to_json(order)).size(); });
  const json::Json parsed = *json::parse(text);
  const double read_from_value = bench::megabytes_per_second(text.size(), [&] {
    auto read = json::read_json<bench::Order>(parsed);
    sink += read->items.size();
  });
  const double boost_parse = bench::megabytes_per_second(text.size(), [&] {
    boost::json::value value = boost::json::parse(text);
    sink += value.is_object();
  });

  std::printf("record read (text)          %8.1f MB/s\n", read_typed);
  std::printf("record write (text)         %8.1f MB/s\n", write_typed);
  std::printf("record read (from value)    %8.1f MB/s\n", read_from_value);
  std::printf("record value form + write   %8.1f MB/s\n", value_form);
  std::printf("generic parse (Json)        %8.1f MB/s\n", parse_value);
  std::printf("boost::json::parse          %8.1f MB/s\n", boost_parse);
  return sink == 0;
}
