// Reads and writes a large order body (the record the hub reads for POST /orders) with the
// record layer and prints MB/s, next to Boost.JSON parsing the same bytes. Figures only;
// nothing is checked against a threshold.

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/orders/records.hpp"

namespace bench {

namespace json = kelpo::core::json;
using kelpo::core::Change;
using kelpo::core::OrderInput;
using kelpo::core::OrderLineInput;

// A dine-in order with `lines` lines, a few of each shape the register sends: picked options,
// Sin/Extra changes, notes with escapes, kept lines with their item id.
OrderInput make_order(int lines) {
  OrderInput order;
  order.type = kelpo::core::OrderType::DineIn;
  order.table_id = "t-7";
  order.covers = 4;
  order.customer.name = "Mesa \"terraza\" — Ana";
  for (int i = 0; i < lines; ++i) {
    OrderLineInput line;
    line.line.product_id = "0190a1b2-0000-7000-9000-" + std::to_string(200000000000 + i % 50);
    line.line.quantity = 1 + i % 4;
    if (i % 3 == 0) line.line.size_id = "0190a1b2-0000-7000-a000-000000000003";
    if (i % 2 == 0) {
      line.line.options =
          std::vector<kelpo::core::OptionPick>{{"0190a1b2-0000-7000-b000-000000000001", false},
                                               {"0190a1b2-0000-7000-b000-000000000002", true}};
    }
    if (i % 2) {
      line.line.ingredients = {{"ing-cebolla", Change::Remove}, {"ing-queso", Change::Extra}};
    }
    if (i % 5 == 0) line.line.notes = "sin cilantro\npor favor";
    if (i % 4 == 0) line.item_id = "0190a1b2-0000-7000-8000-" + std::to_string(100000000000 + i);
    order.lines.push_back(std::move(line));
  }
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
  const bench::OrderInput order = bench::make_order(4000);
  const std::string text = json::write(order);
  std::printf("order text: %zu bytes, %zu lines\n", text.size(), order.lines.size());

  std::size_t sink = 0;
  const double read_typed = bench::megabytes_per_second(text.size(), [&] {
    auto read = json::read<bench::OrderInput>(text);
    sink += read->lines.size();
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
    auto read = json::read_json<bench::OrderInput>(parsed);
    sink += read->lines.size();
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
