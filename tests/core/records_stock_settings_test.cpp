#include <gtest/gtest.h>

#include <string>

#include "core/inventory/records.hpp"
#include "core/settings/records.hpp"
#include "record_rows.hpp"

// Expected records name only the members that matter; the rest keep their initial values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The inventory bodies, and the settings records read from bodies and from stored values.
namespace kelpo::core::testing {
namespace {

using P = json::Patch<std::string>;

TEST(StockRecords, IngredientInputsAndPatches) {
  const IngredientInput eggs{.name = "Eggs", .base_unit = BaseUnit::Pc};
  run_rows({
      reads<IngredientInput>(R"({"name":"Eggs","baseUnit":"pc"})", eggs),
      reads<IngredientInput>(R"({"name":"Eggs","baseUnit":"pc","lowStockMilli":null})", eggs),
      reads<IngredientInput>(
          R"(["Flour","c1","g",500,7,"sack",25000000,false,"block",1000])",
          {"Flour", "c1", BaseUnit::G, 500, 7, "sack", 25000000, false, StockPolicy::Block, 1000}),
      reads<IngredientInput>(
          R"(["Milk",null,"ml",null,0,null,null,null,{"warn":null}])",
          {.name = "Milk", .base_unit = BaseUnit::Ml, .stock_policy = StockPolicy::Warn}),
      fails<IngredientInput>(R"({"baseUnit":"g"})", 422, "", "missing field `name`"),
      fails<IngredientInput>("{}", 422, "", "missing field `name`"),
      fails<IngredientInput>(R"({"name":"x"})", 422, "", "missing field `baseUnit`"),
      fails<IngredientInput>(R"({"name":"x","baseUnit":"G"})", 422, "baseUnit",
                             "unknown variant `G`, expected one of `g`, `ml`, `pc`"),
      fails<IngredientInput>(R"({"name":"x","baseUnit":"kg"})", 422, "baseUnit",
                             "unknown variant `kg`, expected one of `g`, `ml`, `pc`"),
      fails<IngredientInput>(R"({"name":"x","baseUnit":"g","costMicrocents":null})", 422,
                             "costMicrocents", "invalid type: null, expected i64"),
      fails<IngredientInput>(R"({"name":"x","baseUnit":"g","initialStockMilli":null})", 422,
                             "initialStockMilli", "invalid type: null, expected i64"),
      fails<IngredientInput>(R"({"name":"x","baseUnit":"g","stockPolicy":"Block"})", 422,
                             "stockPolicy",
                             "unknown variant `Block`, expected one of `allow_negative`, `warn`, "
                             "`block`"),
      fails<IngredientInput>(R"(["x",null,"g"])", 422, "",
                             length(5, "IngredientInput with 10 elements")),
      fails<IngredientInput>(R"(["x",null,"g",1,2])", 422, "",
                             length(5, "IngredientInput with 10 elements")),
      reads<IngredientPatch>("{}", {}),
      reads<IngredientPatch>(
          R"({"name":null,"costMicrocents":null,"baseUnit":"kg","initialStockMilli":5})", {}),
      reads<IngredientPatch>(R"({"categoryId":null,"auto86":null})",
                             {.category_id = P::null(), .auto86 = json::Patch<bool>::null()}),
      reads<IngredientPatch>(R"({"auto86":false,"stockPolicy":"warn"})",
                             {.auto86 = false, .stock_policy = StockPolicy::Warn}),
      reads<IngredientPatch>(R"(["Eggs L",null,null,9])",
                             {.name = "Eggs L",
                              .category_id = P::null(),
                              .low_stock_milli = json::Patch<std::int64_t>::null(),
                              .cost_microcents = 9}),
      reads<IngredientPatch>(R"([null,null,null,null,"tray",30000,true,null])",
                             {.category_id = P::null(),
                              .low_stock_milli = json::Patch<std::int64_t>::null(),
                              .purchase_unit = P{"tray"},
                              .purchase_factor_milli = 30000,
                              .auto86 = true,
                              .stock_policy = json::Patch<StockPolicy>::null()}),
      fails<IngredientPatch>(R"(["x",null,null])", 422, "",
                             length(3, "IngredientPatch with 8 elements")),
      fails<IngredientPatch>("[]", 422, "", length(0, "IngredientPatch with 8 elements")),
      reads<InventorySettingsPatch>("{}", {}),
      reads<InventorySettingsPatch>(R"({"enabled":null,"deductOn":"paid"})",
                                    {.deduct_on = DeductOn::Paid}),
      reads<InventorySettingsPatch>(
          R"([false,null,"block",null,"waste",true])",
          {false, std::nullopt, StockPolicy::Block, std::nullopt, VoidMadeDefault::Waste, true}),
      fails<InventorySettingsPatch>("[null,null,null,null,null]", 422, "",
                                    length(5, "InventorySettingsPatch with 6 elements")),
  });
}

// Delivery, count and waste bodies: every member of their array forms needs its element, lines
// may mix both forms, and a failure inside a line names the list, the position and the member.
TEST(StockRecords, MovementBodies) {
  const std::string big = "1234567890123456789012345";  // 25 digits: beyond 64 bits
  run_rows({
      reads<PurchaseInput>(R"({"lines":[{"ingredientId":"i","qtyMilli":500}]})",
                           {{{"i", 500, std::nullopt}}, std::nullopt}),
      reads<PurchaseInput>(
          R"({"lines":[{"ingredientId":"i","qtyMilli":500,"totalCostCents":null,"unit":"kg"}]})",
          {{{"i", 500, std::nullopt}}, std::nullopt}),
      reads<PurchaseInput>(R"({"lines":[["i",-250,null],{"ingredientId":"j","qtyMilli":1,)"
                           R"("totalCostCents":90}],"note":"Invoice 7"})",
                           {{{"i", -250, std::nullopt}, {"j", 1, 90}}, "Invoice 7"}),
      reads<PurchaseInput>(R"([[],null])", {}),
      fails<PurchaseInput>(R"({"lines":[["i",5]]})", 422, "lines[0]",
                           length(2, "PurchaseLine with 3 elements")),
      fails<PurchaseInput>(R"([[]])", 422, "", length(1, "PurchaseInput with 2 elements")),
      fails<PurchaseInput>(R"({"lines":[{"ingredientId":"i","qtyMilli":1.5}]})", 422,
                           "lines[0].qtyMilli", "invalid type: floating point `1.5`, expected i64"),
      fails<PurchaseInput>(R"({"lines":[{"ingredientId":"i","qtyMilli":"5"}]})", 422,
                           "lines[0].qtyMilli", "invalid type: string \"5\", expected i64"),
      fails<PurchaseInput>(R"({"lines":[{"ingredientId":"i","ingredientId":"i","qtyMilli":5}]})",
                           422, "lines[0]", "duplicate field `ingredientId`"),
      fails<PurchaseInput>(R"({"lines":[],"note":"a","note":"a"})", 422, "",
                           "duplicate field `note`"),
      fails<PurchaseInput>(R"({"lines":null})", 422, "lines",
                           "invalid type: null, expected a sequence"),
      fails<PurchaseInput>(R"({"lines":{}})", 422, "lines",
                           "invalid type: map, expected a sequence"),
      fails<PurchaseInput>(R"({"note":"a"})", 422, "", "missing field `lines`"),
      fails<PurchaseInput>(R"([[],null,1])", 400, "", "trailing characters"),
      reads<CountInput>(R"({"lines":[["i",5]]})", {{{"i", 5}}, std::nullopt}),
      reads<CountInput>(R"({"lines":[]})", {}),
      fails<CountInput>(R"({"lines":[{"ingredientId":"i","countedMilli":1},{"ingredientId":"j"}],)"
                        R"("note":"late"})",
                        422, "lines[1]", "missing field `countedMilli`"),
      fails<CountInput>(R"({"lines":[["i",9223372036854775808]]})", 422, "lines[0][1]",
                        "invalid value: integer `9223372036854775808`, expected i64"),
      fails<CountInput>(R"({"lines":[{"ingredientId":"i","countedMilli":)" + big + "}]}", 422,
                        "lines[0].countedMilli",
                        "invalid type: floating point `1.2345678901234568e24`, expected i64"),
      reads<WasteInput>(R"({"lines":[["i",5]],"reason":"Dropped"})", {{{"i", 5}}, "Dropped"}),
      reads<WasteInput>(R"({"lines":[],"reason":""})", {}),
      fails<WasteInput>(R"({"lines":[]})", 422, "", "missing field `reason`"),
      fails<WasteInput>(R"({"lines":[],"reason":null})", 422, "reason",
                        "invalid type: null, expected a string"),
      fails<WasteInput>(R"([[]])", 422, "", length(1, "WasteInput with 2 elements")),
  });
}

// A stored settings row: its JSON value read as the record, or the whole default record.
template <class T>
Row stored(std::string text, T want) {
  return {label<T>("stored", text), [text = std::move(text), want = std::move(want)] {
            auto value = json::parse(text);
            ASSERT_TRUE(value.has_value()) << text;
            EXPECT_TRUE(read_stored_setting<T>(*value) == want)
                << "read as " << json::write(read_stored_setting<T>(*value));
          }};
}

TEST(SettingsRecords, DefaultsOfEveryMember) {
  const BackupSettings backup;
  EXPECT_EQ(backup.folder, std::nullopt);
  EXPECT_EQ(backup.schedule, Schedule::Daily);
  EXPECT_EQ(backup.time, "23:30");
  EXPECT_EQ(backup.every_hours, 6);
  EXPECT_EQ(backup.keep, 14);
  EXPECT_EQ(json::write(ReceiptSettings{}), R"({"header":"","footer":"","autoPrint":true})");
  EXPECT_EQ(json::write(InventorySettings{}),
            R"({"enabled":true,"deductOn":"sent","stockPolicy":"allow_negative","auto86":true,)"
            R"("voidMadeDefault":"ask","lowStockAlerts":true})");
  // The stored forms list their members by name.
  EXPECT_EQ(json::to_compact(json::to_json(InventorySettings{})),
            R"({"auto86":true,"deductOn":"sent","enabled":true,"lowStockAlerts":true,)"
            R"("stockPolicy":"allow_negative","voidMadeDefault":"ask"})");
  EXPECT_EQ(json::to_compact(json::to_json(BackupSettings{})),
            R"({"everyHours":6,"folder":null,"keep":14,"schedule":"daily","time":"23:30"})");
}

TEST(SettingsRecords, StoredRowsFallBackToTheWholeDefault) {
  const BackupSettings keep30{.keep = 30};
  run_rows({
      stored<BackupSettings>("{}", {}),
      stored<BackupSettings>("[]", {}),
      stored<BackupSettings>("null", {}),
      stored<BackupSettings>(R"("daily")", {}),
      stored<BackupSettings>(R"({"keep":30})", keep30),
      stored<BackupSettings>(R"({"keep":30,"keep":20})", {.keep = 20}),
      stored<BackupSettings>(R"({"keep":30,"schedule":"weekly"})", {}),
      stored<BackupSettings>(R"({"keep":30,"schedule":{"hourly":null}})",
                             {.schedule = Schedule::Hourly, .keep = 30}),
      stored<BackupSettings>(R"({"keep":30,"schedule":{"hourly":null,"off":null}})", {}),
      stored<BackupSettings>(R"({"keep":30,"schedule":2})", {}),
      stored<BackupSettings>(R"({"keep":30,"everyHours":6.0})", {}),
      stored<BackupSettings>(R"([null,"hourly"])", {.schedule = Schedule::Hourly}),
      stored<BackupSettings>(R"(["/b","off","01:00",2,3])", {"/b", Schedule::Off, "01:00", 2, 3}),
      stored<BackupSettings>(R"([null,"off","01:00",2,3,4])", {}),
      stored<ReceiptSettings>(R"({"AutoPrint":false,"header":"Casa"})", {.header = "Casa"}),
      stored<InventorySettings>(R"({"stockPolicy":{"block":null}})",
                                {.stock_policy = StockPolicy::Block}),
      stored<InventorySettings>(R"({"stockPolicy":{"block":null,"warn":null},"auto86":false})", {}),
      stored<InventorySettings>(R"({"enabled":null,"auto86":false})", {}),
      stored<InventorySettings>(R"({"deductOn":"PAID","auto86":false})", {}),
      stored<InventorySettings>(
          R"({"deductOn":"paid","voidMadeDefault":"return"})",
          {.deduct_on = DeductOn::Paid, .void_made_default = VoidMadeDefault::Return}),
  });
  // What the store writes reads back unchanged.
  const InventorySettings changed{false, DeductOn::Paid,         StockPolicy::Warn,
                                  false, VoidMadeDefault::Waste, false};
  EXPECT_EQ(read_stored_setting<InventorySettings>(json::to_json(changed)), changed);
  const BackupSettings backup{"/mnt/b", Schedule::Hourly, "04:15", 3, 9};
  EXPECT_EQ(read_stored_setting<BackupSettings>(json::to_json(backup)), backup);
}

TEST(SettingsRecords, RequestBodies) {
  run_rows({
      reads<ReceiptSettings>("{}", {}),
      reads<ReceiptSettings>(R"(["a"])", {.header = "a"}),
      fails<ReceiptSettings>(R"({"header":"a","header":"b"})", 422, "", "duplicate field `header`"),
      fails<ReceiptSettings>(R"({"autoPrint":"yes"})", 422, "autoPrint",
                             "invalid type: string \"yes\", expected a boolean"),
      fails<ReceiptSettings>(R"(["","",true,1])", 400, "", "trailing characters"),
      reads<BackupSettings>(R"({"folder":null,"everyHours":-3,"keep":100000})",
                            {.every_hours = -3, .keep = 100000}),
      fails<BackupSettings>(R"({"time":null})", 422, "time",
                            "invalid type: null, expected a string"),
      fails<BackupSettings>(R"({"schedule":"weekly"})", 422, "schedule",
                            "unknown variant `weekly`, expected one of `off`, `daily`, `hourly`"),
      fails<BackupSettings>(R"({"everyHours":9223372036854775808})", 422, "everyHours",
                            "invalid value: integer `9223372036854775808`, expected i64"),
  });
  InventorySettings merged = merge(InventorySettings{}, {.deduct_on = DeductOn::Paid});
  EXPECT_EQ(merged, (InventorySettings{.deduct_on = DeductOn::Paid}));
  merged = merge(merged, {.enabled = false, .low_stock_alerts = false});
  EXPECT_EQ(merged, (InventorySettings{
                        .enabled = false, .deduct_on = DeductOn::Paid, .low_stock_alerts = false}));
}

}  // namespace
}  // namespace kelpo::core::testing
