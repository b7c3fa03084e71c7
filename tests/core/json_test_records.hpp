#pragma once

// Small records shaped like the hub's cart and order bodies, used by the JSON tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace kelpo::core::json::testing {

enum class Change { remove, extra };
constexpr auto describe(For<Change>) { return enumeration<Change>("Change", {"remove", "extra"}); }

enum class OrderStatus { open, paid, voided, merged };
constexpr auto describe(For<OrderStatus>) {
  return enumeration<OrderStatus>("OrderStatus", {"open", "paid", "voided", "merged"});
}

enum class StockPolicy { allow_negative, warn, block };
constexpr auto describe(For<StockPolicy>) {
  return enumeration<StockPolicy>("StockPolicy", {"allow_negative", "warn", "block"})
      .doc("What a sale does when stock runs out.");
}

struct OptionPick {
  std::string line_id;
  bool extra = false;
  bool operator==(const OptionPick&) const = default;
};
constexpr auto describe(For<OptionPick>) {
  return record<OptionPick>("OptionPick", field("lineId", &OptionPick::line_id),
                            field("extra", &OptionPick::extra)
                                .defaulted()
                                .doc("Extra of this option (\"doble proteína\")."))
      .doc("A picked option of a choice group.");
}

struct IngredientChange {
  std::string ingredient_id;
  Change change = Change::remove;
  bool operator==(const IngredientChange&) const = default;
};
constexpr auto describe(For<IngredientChange>) {
  return record<IngredientChange>("IngredientChange",
                                  field("ingredientId", &IngredientChange::ingredient_id),
                                  field("change", &IngredientChange::change))
      .doc("A Sin/Extra choice on a base line, by ingredient.");
}

struct CartLine {
  std::string product_id;
  std::int64_t quantity = 0;
  std::optional<std::string> size_id;
  std::optional<std::vector<OptionPick>> options;
  std::vector<IngredientChange> ingredients;
  std::optional<std::string> notes;
  bool operator==(const CartLine&) const = default;
};
constexpr auto describe(For<CartLine>) {
  return record<CartLine>(
             "CartLine", field("productId", &CartLine::product_id),
             field("quantity", &CartLine::quantity),
             field("sizeId", &CartLine::size_id)
                 .tail_ok()
                 .doc("Required when the product has more than one size."),
             field("options", &CartLine::options)
                 .tail_ok()
                 .doc("Picked options of the recipe's choice groups, defaults included.\n"
                      "Omitted = the defaults."),
             field("ingredients", &CartLine::ingredients)
                 .defaulted()
                 .doc("Sin / Extra on the recipe's base lines."),
             field("notes", &CartLine::notes).tail_ok())
      .doc("One line as the register sends it.");
}

struct QuoteInput {
  std::vector<CartLine> lines;
};
constexpr auto describe(For<QuoteInput>) {
  return record<QuoteInput>("QuoteInput", field("lines", &QuoteInput::lines));
}

// A cart line with the id of an existing line: the cart line's members at its own level.
struct OrderLineInput {
  CartLine line;
  std::optional<std::string> item_id;
  bool operator==(const OrderLineInput&) const = default;
};
constexpr auto describe(For<OrderLineInput>) {
  return record<OrderLineInput>("OrderLineInput", flatten(&OrderLineInput::line),
                                field("itemId", &OrderLineInput::item_id)
                                    .doc("Existing line to keep/update; omit for a new line."))
      .object_only()
      .doc("A line when saving an order. `item_id` refers to an existing line.");
}

struct Customer {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  bool operator==(const Customer&) const = default;
};
constexpr auto describe(For<Customer>) {
  return record<Customer>("Customer", field("name", &Customer::name),
                          field("phone", &Customer::phone), field("address", &Customer::address));
}

struct OrderInput {
  OrderStatus status = OrderStatus::open;
  std::optional<std::int64_t> covers;
  Customer customer;
  std::optional<std::string> notes;
  std::vector<OrderLineInput> lines;
};
constexpr auto describe(For<OrderInput>) {
  return record<OrderInput>("OrderInput", field("status", &OrderInput::status),
                            field("covers", &OrderInput::covers),
                            field("customer", &OrderInput::customer).defaulted(),
                            field("notes", &OrderInput::notes), field("lines", &OrderInput::lines));
}

struct StaffPatch {
  std::optional<std::string> name;
  std::optional<OrderStatus> status;
  std::optional<bool> active;
  Patch<std::string> station_id;
};
constexpr auto describe(For<StaffPatch>) {
  return record<StaffPatch>(
             "StaffPatch", field("name", &StaffPatch::name), field("status", &StaffPatch::status),
             field("active", &StaffPatch::active),
             field("stationId", &StaffPatch::station_id).doc("`null` removes the area."))
      .doc("Partial update; omitted fields are unchanged.");
}

// A stored-settings-like record: every member has a default.
struct StockSettings {
  bool auto86 = true;
  StockPolicy stock_policy = StockPolicy::warn;
  std::optional<StockPolicy> override_policy;
  std::int64_t keep = 7;
  bool operator==(const StockSettings&) const = default;
};
constexpr auto describe(For<StockSettings>) {
  return record<StockSettings>("StockSettings", field("auto86", &StockSettings::auto86),
                               field("stockPolicy", &StockSettings::stock_policy),
                               field("overridePolicy", &StockSettings::override_policy),
                               field("keep", &StockSettings::keep))
      .defaulted();
}

// Members of the less common kinds: stock quantities published as `i64`, a small unsigned
// number, a free-form value, a nullable list.
struct Oddments {
  std::int64_t on_hand_milli = 0;
  std::optional<std::int64_t> low_milli;
  std::uint8_t digits = 0;
  Json details;
  std::optional<std::vector<std::string>> tags;
  std::optional<IngredientChange> last_change;
  bool operator==(const Oddments&) const = default;
};
constexpr auto describe(For<Oddments>) {
  return record<Oddments>(
      "Oddments", field("onHandMilli", &Oddments::on_hand_milli).i64_ref().doc("On hand."),
      field("lowMilli", &Oddments::low_milli).i64_ref(), field("digits", &Oddments::digits),
      field("details", &Oddments::details), field("tags", &Oddments::tags).doc("Labels."),
      field("lastChange", &Oddments::last_change).doc("The latest change."));
}

}  // namespace kelpo::core::json::testing
