#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/devices/records.hpp"
#include "core/floor/records.hpp"
#include "core/inventory/records.hpp"
#include "core/kitchen/input.hpp"
#include "core/kitchen/stations.hpp"
#include "core/menu/product_page.hpp"
#include "core/menu/records.hpp"
#include "core/online/records.hpp"
#include "core/orders/cart.hpp"
#include "core/orders/discount_records.hpp"
#include "core/orders/records.hpp"
#include "core/payments/records.hpp"
#include "core/printers/records.hpp"
#include "core/service_requests/records.hpp"
#include "core/settings/records.hpp"
#include "core/setup/records.hpp"
#include "core/shifts/records.hpp"
#include "core/staff/records.hpp"
#include "record_rows.hpp"

// Every request record written as an array cut short after each of its elements. A short array
// fails with the position of the first member after its end that cannot be left off (defaulted
// and clearable members, and the optional ones allowed at the end, take their values for
// absence before it), so the count is not always the number of elements that came: a payment of
// `cash` and `null` lacks `itemIds`, which has a default, and then `tenderedCents`, at 3.
namespace kelpo::core::testing {
namespace {

constexpr std::nullopt_t kReads = std::nullopt;

// `by_length[k]` is the count an array of the first k of `elements` fails with, or `kReads` when
// that array reads; it runs from the empty array to the whole one.
template <class T>
std::vector<Row> cut_short(std::string length_text, std::vector<std::string> elements,
                           std::vector<std::optional<std::size_t>> by_length) {
  std::vector<Row> rows;
  if (by_length.size() != elements.size() + 1) {
    rows.push_back({length_text, [] { FAIL() << "one expectation per length, 0 to all"; }});
    return rows;
  }
  for (std::size_t k = 0; k < by_length.size(); ++k) {
    std::string body = "[";
    for (std::size_t i = 0; i < k; ++i) body += (i ? "," : "") + elements[i];
    body += "]";
    if (by_length[k]) {
      rows.push_back(fails<T>(body, 422, "", length(*by_length[k], length_text)));
    } else {
      std::string name = label<T>("body", body);
      rows.push_back({std::move(name), [body] {
                        auto got = json::read<T>(body);
                        EXPECT_TRUE(got.has_value()) << got.error().api_message();
                      }});
    }
  }
  return rows;
}

std::vector<Row> all_records() {
  const std::vector<std::vector<Row>> records = {
      // Orders and carts.
      cut_short<QuoteInput>("QuoteInput with 1 element", {"[]"}, {0, kReads}),
      cut_short<OrderInput>("OrderInput with 6 elements",
                            {R"("takeout")", "null", "null", "{}", "null", "[]"},
                            {0, 1, 2, 4, 4, 5, kReads}),
      cut_short<CartLine>("CartLine with 6 elements", {R"("p")", "2", "null", "[]", "[]", "null"},
                          {0, 1, kReads, kReads, kReads, kReads, kReads}),
      cut_short<OptionPick>("OptionPick with 2 elements", {R"("l")", "true"}, {0, kReads, kReads}),
      cut_short<IngredientChange>("IngredientChange with 2 elements", {R"("i")", R"("extra")"},
                                  {0, 1, kReads}),
      cut_short<Customer>("Customer with 3 elements", {"null", "null", "null"}, {0, 1, 2, kReads}),
      cut_short<MergeInput>("MergeInput with 1 element", {R"("o2")"}, {0, kReads}),
      // Menu.
      cut_short<CategoryInput>("CategoryInput with 2 elements", {R"("Drinks")", "null"},
                               {0, 1, kReads}),
      cut_short<CategoryPatch>("CategoryPatch with 4 elements", {"null", "null", "null", "null"},
                               {0, 1, 2, kReads, kReads}),
      cut_short<ProductInput>(
          "ProductInput with 7 elements",
          {R"("c")", R"("Taco")", "450", "null", R"("T1")", R"("750")", R"("Corn")"},
          {0, 1, 2, 4, 4, 5, kReads, kReads}),
      cut_short<ProductPatch>(
          "ProductPatch with 10 elements",
          {"null", "null", "null", "null", "null", "null", "null", "null", "null", "null"},
          {0, 1, 2, 6, 6, 6, 6, 7, kReads, kReads, kReads}),
      cut_short<TaxRateNew>("TaxRateNew with 3 elements", {R"("IVA")", "800", "true"},
                            {0, 1, kReads, kReads}),
      cut_short<TaxRateInput>("TaxRateInput with 3 elements", {R"("IVA")", "800", "true"},
                              {0, 1, 2, kReads}),
      cut_short<TaxRatePatch>("TaxRatePatch with 4 elements", {"null", "null", "null", "null"},
                              {0, 1, 2, 3, kReads}),
      // The product page and its nested records.
      // `taxRateId` is clearable here (absent keeps the product's rate), so it may be left off.
      cut_short<ProductPageInput>("ProductPageInput with 12 elements",
                                  {R"("Taco")", R"("c")", "null", "null", "null", "null", "null",
                                   "null", R"([[null,"M"]])", "[]", "[]", "[450]"},
                                  {0, 1, 3, 3, 4, 5, 6, 7, 8, 11, 11, 11, kReads}),
      cut_short<RecipeSizeInput>("RecipeSizeInput with 2 elements", {"null", R"("M")"},
                                 {0, kReads, kReads}),
      cut_short<RecipeLineInput>("RecipeLineInput with 7 elements",
                                 {"null", R"("i")", "[1000]", "true", "true", "500", "10"},
                                 {0, 1, 2, kReads, kReads, kReads, kReads, kReads}),
      cut_short<RecipeGroupInput>("RecipeGroupInput with 6 elements",
                                  {"null", R"("Salsa")", "1", "null", "0", "[]"},
                                  {0, 1, 2, 3, 5, 5, kReads}),
      cut_short<RecipeOptionInput>(
          "RecipeOptionInput with 9 elements",
          {"null", "null", R"("Verde")", "[]", "false", "0", "false", "0", "0"},
          {0, 1, 2, kReads, kReads, kReads, kReads, kReads, kReads, kReads}),
      // Payments and adjustments.
      cut_short<PaymentInput>("PaymentInput with 7 elements",
                              {R"("cash")", "null", "[]", "null", "0", "null", "false"},
                              {0, 1, 3, 3, 5, 5, kReads, kReads}),
      cut_short<RefundInput>("RefundInput with 2 elements", {"250", R"("cold")"}, {0, 1, kReads}),
      cut_short<VoidInput>("VoidInput with 2 elements", {R"("spilled")", "null"}, {0, 1, kReads}),
      cut_short<DiscountInput>("DiscountInput with 4 elements",
                               {"null", R"("fixed")", "250", R"("birthday")"},
                               {0, 1, 2, kReads, kReads}),
      // Shifts and the kitchen.
      cut_short<OpenShiftInput>("OpenShiftInput with 1 element", {"15000"}, {0, kReads}),
      cut_short<CloseShiftInput>("CloseShiftInput with 3 elements", {"15000", "null", "[]"},
                                 {0, 1, kReads, kReads}),
      cut_short<CashMovementInput>("CashMovementInput with 3 elements",
                                   {R"("in")", "2000", R"("float")"}, {0, 1, 2, kReads}),
      cut_short<ItemStatusInput>("ItemStatusInput with 2 elements", {R"(["a"])", R"("ready")"},
                                 {0, 1, kReads}),
      // Online orders and plugins.
      cut_short<AcceptOnlineOrder>("AcceptOnlineOrder with 2 elements", {"null", "true"},
                                   {0, kReads, kReads}),
      cut_short<RejectOnlineOrder>("RejectOnlineOrder with 1 element", {R"("closed")"},
                                   {0, kReads}),
      cut_short<UpdatePluginInput>("UpdatePluginInput with 1 element", {"true"}, {0, kReads}),
      // Setup and staff.
      cut_short<SetupInput>(
          "SetupInput with 8 elements",
          {R"("Casa")", R"("MXN")", R"("UTC")", R"("en")", "false", "[]", R"("Ana")", R"("1234")"},
          {0, 1, 2, 3, 4, 5, 6, 7, kReads}),
      cut_short<NewStaffInput>("NewStaffInput with 4 elements",
                               {R"("Ana")", R"("waiter")", R"("0042")", R"("bar")"},
                               {0, 1, 2, kReads, kReads}),
      cut_short<StaffPatch>("StaffPatch with 5 elements", {"null", "null", "null", "null", "null"},
                            {0, 1, 2, 3, kReads, kReads}),
      // Devices.
      cut_short<PairInput>("PairInput with 4 elements",
                           {R"("012345")", R"("Mesa")", R"("table")", R"("t1")"},
                           {0, 1, kReads, kReads, kReads}),
      cut_short<DevicePatch>("DevicePatch with 3 elements", {"null", "null", "null"},
                             {0, 2, 2, kReads}),
      cut_short<ManagerPinInput>("ManagerPinInput with 1 element", {R"("1234")"}, {0, kReads}),
      cut_short<TableDevicePatch>("TableDevicePatch with 2 elements", {R"("1234")", R"("t2")"},
                                  {0, 1, kReads}),
      // The floor.
      cut_short<AreaInput>("AreaInput with 2 elements", {R"("Patio")", "null"}, {0, 1, kReads}),
      cut_short<TableInput>("TableInput with 4 elements", {R"("a")", R"("4")", "4", "null"},
                            {0, 1, 3, 3, kReads}),
      cut_short<JoinInput>("JoinInput with 1 element", {R"("t2")"}, {0, kReads}),
      // Stations, printers and service requests.
      cut_short<StationInput>("StationInput with 3 elements", {R"("Bar")", R"("hide")", "[]"},
                              {0, kReads, kReads, kReads}),
      cut_short<StationPatch>("StationPatch with 7 elements",
                              {"null", "null", "null", "null", "null", "null", "null"},
                              {0, 1, 2, 3, 4, 5, 6, kReads}),
      cut_short<PrinterInput>(
          "PrinterInput with 6 elements",
          {R"("Caja")", R"("network")", R"("10.0.0.9:9100")", "58", "true", "false"},
          {0, 1, 2, kReads, kReads, kReads, kReads}),
      cut_short<ServiceRequestInput>("ServiceRequestInput with 5 elements",
                                     {R"("bill")", "[]", R"("t1")", "null", "null"},
                                     {0, 2, 2, 3, kReads, kReads}),
      // Inventory.
      cut_short<IngredientInput>(
          "IngredientInput with 10 elements",
          {R"("Eggs")", "null", R"("pc")", "null", "0", "null", "null", "null", "null", "0"},
          {0, 1, 2, 5, 5, 5, 6, 7, 8, kReads, kReads}),
      cut_short<IngredientPatch>("IngredientPatch with 8 elements",
                                 {"null", "null", "null", "null", "null", "null", "null", "null"},
                                 {0, 3, 3, 3, kReads, kReads, kReads, kReads, kReads}),
      cut_short<InventorySettingsPatch>("InventorySettingsPatch with 6 elements",
                                        {"null", "null", "null", "null", "null", "null"},
                                        {0, 1, 2, 3, 4, 5, kReads}),
      cut_short<PurchaseLine>("PurchaseLine with 3 elements", {R"("i")", "5", "100"},
                              {0, 1, 2, kReads}),
      cut_short<PurchaseInput>("PurchaseInput with 2 elements", {"[]", "null"}, {0, 1, kReads}),
      cut_short<CountLine>("CountLine with 2 elements", {R"("i")", "500"}, {0, 1, kReads}),
      cut_short<CountInput>("CountInput with 2 elements", {"[]", "null"}, {0, 1, kReads}),
      cut_short<WasteLine>("WasteLine with 2 elements", {R"("i")", "5"}, {0, 1, kReads}),
      cut_short<WasteInput>("WasteInput with 2 elements", {"[]", R"("spilled")"}, {0, 1, kReads}),
      // Settings: every member has a default, so no short array fails.
      cut_short<ReceiptSettings>("ReceiptSettings with 3 elements",
                                 {R"("Casa")", R"("Gracias")", "true"},
                                 {kReads, kReads, kReads, kReads}),
  };
  std::vector<Row> rows;
  for (const auto& record : records) rows.insert(rows.end(), record.begin(), record.end());
  return rows;
}

TEST(ArrayFormLength, AShortArrayNamesTheFirstMemberItCannotLeaveOff) { run_rows(all_records()); }

}  // namespace
}  // namespace kelpo::core::testing
