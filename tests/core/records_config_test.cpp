#include <gtest/gtest.h>

#include <string>

#include "core/devices/records.hpp"
#include "core/floor/records.hpp"
#include "core/kitchen/stations.hpp"
#include "core/menu/product_page.hpp"
#include "core/menu/records.hpp"
#include "core/printers/records.hpp"
#include "core/service_requests/records.hpp"
#include "core/setup/records.hpp"
#include "core/staff/records.hpp"
#include "record_rows.hpp"

// Expected records name only the members that matter; the rest keep their initial values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Reading the menu, product page, staff, device, floor, station, printer and service-request
// bodies in both forms, with every presence rule they use.
namespace kelpo::core::testing {
namespace {

using P = json::Patch<std::string>;

TEST(ConfigRecords, MenuInputsAndPatches) {
  run_rows({
      reads<CategoryInput>(R"({"name":"Drinks"})", {"Drinks", std::nullopt}),
      reads<CategoryInput>(R"(["Drinks",null])", {"Drinks", std::nullopt}),
      fails<CategoryInput>(R"({"color":"#fff"})", 422, "", "missing field `name`"),
      fails<CategoryInput>(R"(["Drinks"])", 422, "", length(1, "CategoryInput with 2 elements")),
      reads<CategoryPatch>("{}", {}),
      reads<CategoryPatch>(R"({"stationId":null,"name":null})", {.station_id = P::null()}),
      reads<CategoryPatch>(R"({"stationId":"grill"})", {.station_id = P{"grill"}}),
      reads<CategoryPatch>(R"(["Hot",null,3])", {.name = "Hot", .sort = 3}),
      reads<CategoryPatch>(R"([null,null,null,null])", {.station_id = P::null()}),
      fails<CategoryPatch>(R"({"name":"a","name":"b"})", 422, "", "duplicate field `name`"),
      fails<CategoryPatch>(R"([null,null])", 422, "", length(2, "CategoryPatch with 4 elements")),
      reads<ProductInput>(R"({"categoryId":"c","name":"Taco","priceCents":450})",
                          {"c", "Taco", 450, P{}, {}, {}, {}}),
      reads<ProductInput>(R"({"categoryId":"c","name":"Taco","priceCents":-5,"taxRateId":null})",
                          {"c", "Taco", -5, P::null(), {}, {}, {}}),
      reads<ProductInput>(R"(["c","Taco",450,null,"T1","750"])",
                          {"c", "Taco", 450, P::null(), "T1", "750", {}}),
      reads<ProductInput>(R"(["c","Taco",450,"iva",null,null,"Corn"])",
                          {"c", "Taco", 450, P{"iva"}, {}, {}, "Corn"}),
      fails<ProductInput>(R"({"CategoryId":"c","Name":"T","PriceCents":1})", 422, "",
                          "missing field `categoryId`"),
      fails<ProductInput>(R"(["c","Taco",450])", 422, "",
                          length(4, "ProductInput with 7 elements")),
      fails<ProductInput>(R"({"categoryId":"c","name":"T","priceCents":12.5})", 422, "priceCents",
                          "invalid type: floating point `12.5`, expected i64"),
      fails<ProductInput>(R"({"categoryId":"c","name":"T","priceCents":9223372036854775808})", 422,
                          "priceCents",
                          "invalid value: integer `9223372036854775808`, expected i64"),
      reads<ProductPatch>("{}", {}),
      reads<ProductPatch>(R"({"sku":null,"categoryId":null})", {.sku = P::null()}),
      reads<ProductPatch>(R"([null,"Taco",500,null,null,null,true,2])", {.name = "Taco",
                                                                         .price_cents = 500,
                                                                         .tax_rate_id = P::null(),
                                                                         .sku = P::null(),
                                                                         .barcode = P::null(),
                                                                         .available = true,
                                                                         .sort = 2}),
      reads<ProductPatch>(R"([null,null,null,"iva","s","b",null,null,null,"d"])",
                          {.tax_rate_id = P{"iva"},
                           .sku = P{"s"},
                           .barcode = P{"b"},
                           .station_id = P::null(),
                           .description = P{"d"}}),
      fails<ProductPatch>(R"([null,null,null,null,null,null,null])", 422, "",
                          length(7, "ProductPatch with 10 elements")),
      reads<TaxRateNew>(R"(["IVA",800])", {"IVA", 800, false}),
      reads<TaxRateNew>(R"({"name":"IVA","rateBp":1600,"isDefault":true})", {"IVA", 1600, true}),
      fails<TaxRateNew>(R"({"name":"IVA","rateBp":1,"isDefault":null})", 422, "isDefault",
                        "invalid type: null, expected a boolean"),
      reads<TaxRatePatch>("{}", {}),
      reads<TaxRatePatch>(R"([null,null,true,1])", {.is_default = true, .sort = 1}),
      fails<TaxRatePatch>(R"([null,null,true])", 422, "",
                          length(3, "TaxRatePatch with 4 elements")),
      fails<TaxRateInput>(R"({"name":"IVA","rateBp":1})", 422, "", "missing field `isDefault`"),
      fails<TaxRateInput>(R"(["IVA",800])", 422, "", length(2, "TaxRateInput with 3 elements")),
  });
}

TEST(ConfigRecords, ProductPage) {
  const ProductPageInput minimal{
      .name = "Taco", .category_id = "c", .sizes = {RecipeSizeInput{}}, .prices_cents = {450}};
  RecipeLineInput base{.id = "l1", .ingredient_id = "i", .qtys = {100, 0}};
  RecipeGroupInput group{.name = "Salsa",
                         .min_select = 1,
                         .max_select = 2,
                         .options = {RecipeOptionInput{}, RecipeOptionInput{.label = "Verde"}}};
  // A null tax rate (untaxed) stays apart from a missing one (keep it, or take the default).
  ProductPageInput untaxed = minimal;
  untaxed.tax_rate_id = json::Patch<std::string>::null();
  ProductPageInput full = untaxed;
  full.sizes = {{"s1", "Chico"}, {std::nullopt, "Grande"}};
  full.lines = {base};
  full.groups = {group};
  full.prices_cents = {450, -1};

  const std::string page_prefix =
      R"({"name":"Taco","categoryId":"c","sizes":[{}],"pricesCents":[450])";
  run_rows({
      reads<ProductPageInput>(
          R"({"name":"Taco","categoryId":"c","sizes":[{}],"pricesCents":[450],"priceCents":1})",
          minimal),
      reads<ProductPageInput>(
          R"({"name":"Taco","categoryId":"c","taxRateId":null,"sizes":[[null]],"pricesCents":[450]})",
          untaxed),
      reads<ProductPageInput>(
          R"(["Taco","c",null,null,null,null,null,null,[["s1","Chico"],{"name":"Grande"}],[["l1","i",[100,0]]],[{"name":"Salsa","minSelect":1,"maxSelect":2,"options":[{},[null,null,"Verde"]]}],[450,-1]])",
          full),
      fails<ProductPageInput>(R"({"categoryId":"c","pricesCents":[]})", 422, "",
                              "missing field `name`"),
      fails<ProductPageInput>(R"({"name":"T","categoryId":"c","sizes":[]})", 422, "",
                              "missing field `pricesCents`"),
      fails<ProductPageInput>(R"({"name":"T","CategoryID":"c","sizes":[],"pricesCents":[]})", 422,
                              "", "missing field `categoryId`"),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[],"lines":null,"pricesCents":[]})", 422, "lines",
          "invalid type: null, expected a sequence"),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[],"sizes":[],"pricesCents":[]})", 422, "",
          "duplicate field `sizes`"),
      fails<ProductPageInput>(R"({"name":"T","categoryId":"c","sizes":[],"pricesCents":[1,4.5]})",
                              422, "pricesCents[1]",
                              "invalid type: floating point `4.5`, expected i64"),
      fails<ProductPageInput>(R"(["T","c",null,null,null,null,null,null,[],[],[]])", 422, "",
                              length(11, "ProductPageInput with 12 elements")),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[{"name":null}],"pricesCents":[]})", 422,
          "sizes[0].name", "invalid type: null, expected a string"),
      fails<ProductPageInput>(R"({"name":"T","categoryId":"c","sizes":[[]],"pricesCents":[]})", 422,
                              "sizes[0]", length(0, "RecipeSizeInput with 2 elements")),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[],"lines":[{"ingredientId":"i"}],"pricesCents":[]})",
          422, "lines[0]", "missing field `qtys`"),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[],"lines":[{"ingredientId":"i","qtys":[1,"2"]}],"pricesCents":[]})",
          422, "lines[0].qtys[1]", "invalid type: string \"2\", expected i64"),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[],"groups":[[null,"g",0,null,0]],"pricesCents":[]})",
          422, "groups[0]", length(5, "RecipeGroupInput with 6 elements")),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[],"groups":[{"name":"g","minSelect":0}],"pricesCents":[]})",
          422, "groups[0]", "missing field `options`"),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[],"groups":[{"name":"g","minSelect":0,"freeCount":null,"options":[]}],"pricesCents":[]})",
          422, "groups[0].freeCount", "invalid type: null, expected i64"),
      fails<ProductPageInput>(
          R"({"name":"T","categoryId":"c","sizes":[],"groups":[{"name":"g","minSelect":0,"options":[[null,null]]}],"pricesCents":[]})",
          422, "groups[0].options[0]", length(2, "RecipeOptionInput with 9 elements")),
      fails<ProductPageInput>("null", 422, "",
                              "invalid type: null, expected struct ProductPageInput"),
  });
  // A base line of three elements takes the defaults of its last four members.
  run_rows({reads<ProductPageInput>(
      R"({"name":"T","categoryId":"c","sizes":[],"lines":[[null,"i",[5]]],"pricesCents":[]})",
      {.name = "T", .category_id = "c", .lines = {{.ingredient_id = "i", .qtys = {5}}}})});
}

TEST(ConfigRecords, StaffAndDevices) {
  const NewStaffInput ana{"Ana", Role::Waiter, "0042", std::nullopt};
  run_rows({
      reads<NewStaffInput>(R"({"name":"Ana","role":"waiter","pin":"0042"})", ana),
      reads<NewStaffInput>(R"({"name":"Ana","role":"waiter","pin":"0042","stationId":null})", ana),
      reads<NewStaffInput>(R"(["Ana","waiter","0042"])", ana),
      reads<NewStaffInput>(R"(["Ana","waiter","0042","bar"])",
                           {"Ana", Role::Waiter, "0042", "bar"}),
      fails<NewStaffInput>(R"(["Ana","waiter"])", 422, "",
                           length(2, "NewStaffInput with 4 elements")),
      fails<NewStaffInput>(R"({"name":"Ana","role":"waiter","pin":42})", 422, "pin",
                           "invalid type: integer `42`, expected a string"),
      fails<NewStaffInput>(R"({"name":"Ana","role":"Waiter","pin":"1"})", 422, "role",
                           "unknown variant `Waiter`, expected one of `owner`, `manager`, "
                           "`cashier`, `waiter`, `kitchen`"),
      fails<NewStaffInput>(R"({"name":"Ana","role":"none","pin":"1"})", 422, "role",
                           "unknown variant `none`, expected one of `owner`, `manager`, "
                           "`cashier`, `waiter`, `kitchen`"),
      fails<NewStaffInput>(R"({"role":"waiter"})", 422, "", "missing field `name`"),
      reads<StaffPatch>("{}", {}),
      reads<StaffPatch>(R"({"stationId":null})", {.station_id = P::null()}),
      reads<StaffPatch>(R"({"name":null,"active":null,"Name":"x"})", {}),
      reads<StaffPatch>(R"({"name":"Bo","Name":"x","role":"owner"})",
                        {.name = "Bo", .role = Role::Owner}),
      reads<StaffPatch>("[null,null,null,null]", {}),
      reads<StaffPatch>("[null,null,null,null,null]", {.station_id = P::null()}),
      reads<StaffPatch>(R"([null,null,"9",false,"s"])",
                        {.pin = "9", .active = false, .station_id = P{"s"}}),
      fails<StaffPatch>("[null,null,null]", 422, "", length(3, "StaffPatch with 5 elements")),
      fails<StaffPatch>(R"({"name":"a","name":"a"})", 422, "", "duplicate field `name`"),
      fails<StaffPatch>(R"({"active":"yes"})", 422, "active",
                        "invalid type: string \"yes\", expected a boolean"),
      reads<PairInput>(R"({"code":"123 456","name":"Caja 2"})",
                       {"123 456", "Caja 2", DeviceKind::Register, std::nullopt}),
      reads<PairInput>(R"(["012345","Caja 2"])", {"012345", "Caja 2", DeviceKind::Register, {}}),
      reads<PairInput>(R"(["012345","Mesa",{"table":null},"t1"])",
                       {"012345", "Mesa", DeviceKind::Table, "t1"}),
      fails<PairInput>(R"({"code":"1","name":"n","kind":null})", 400, "kind", "expected value"),
      fails<PairInput>(R"({"code":123456,"name":"n"})", 422, "code",
                       "invalid type: integer `123456`, expected a string"),
      fails<PairInput>(R"(["012345"])", 422, "", length(1, "PairInput with 4 elements")),
      fails<PairInput>(R"({"code":"1","name":"n","kind":"printer"})", 422, "kind",
                       "unknown variant `printer`, expected one of `register`, `kds`, `mobile`, "
                       "`table`"),
      reads<DevicePatch>("{}", {}),
      reads<DevicePatch>(R"({"tableId":null})", {.table_id = P::null()}),
      reads<DevicePatch>(R"({"name":null,"orderMode":null,"OrderMode":"x"})", {}),
      reads<DevicePatch>("[null,null,null]", {.table_id = P::null()}),
      reads<DevicePatch>(R"(["Mesa 4","t4","kitchen"])", {"Mesa 4", P{"t4"}, OrderMode::Kitchen}),
      fails<DevicePatch>(R"(["Mesa 4"])", 422, "", length(2, "DevicePatch with 3 elements")),
      fails<DevicePatch>("[]", 422, "", length(0, "DevicePatch with 3 elements")),
      fails<DevicePatch>(R"({"orderMode":"auto"})", 422, "orderMode",
                         "unknown variant `auto`, expected `confirm` or `kitchen`"),
      fails<DevicePatch>(R"({"orderMode":"kitchen","orderMode":"kitchen"})", 422, "",
                         "duplicate field `orderMode`"),
      reads<ManagerPinInput>(R"({"pin":"0007"})", {"0007"}),
      fails<ManagerPinInput>("{}", 422, "", "missing field `pin`"),
      fails<ManagerPinInput>("[]", 422, "", length(0, "ManagerPinInput with 1 element")),
      reads<TableDevicePatch>(R"(["1234","t2"])", {"1234", "t2"}),
      fails<TableDevicePatch>(R"({"pin":"1","tableId":null})", 422, "tableId",
                              "invalid type: null, expected a string"),
      fails<TableDevicePatch>("{}", 422, "", "missing field `pin`"),
      fails<TableDevicePatch>(R"(["1"])", 422, "", length(1, "TableDevicePatch with 2 elements")),
  });
}

TEST(ConfigRecords, FloorStationsPrintersAndServiceRequests) {
  run_rows({
      reads<AreaInput>(R"({"name":"Patio"})", {"Patio", std::nullopt}),
      reads<AreaInput>(R"(["Patio",2])", {"Patio", 2}),
      fails<AreaInput>(R"(["Patio"])", 422, "", length(1, "AreaInput with 2 elements")),
      reads<TableInput>(R"({"areaId":"a","name":"4"})", {"a", "4", 2, std::nullopt}),
      reads<TableInput>(R"(["a","4",4,null])", {"a", "4", 4, std::nullopt}),
      reads<TableInput>(R"({"areaId":"a","name":"4","seats":-1,"sort":0})", {"a", "4", -1, 0}),
      fails<TableInput>(R"({"areaId":"a","name":"4","seats":null})", 422, "seats",
                        "invalid type: null, expected i64"),
      fails<TableInput>(R"({"areaId":"a","name":"4","seats":2.0})", 422, "seats",
                        "invalid type: floating point `2.0`, expected i64"),
      fails<TableInput>("{}", 422, "", "missing field `areaId`"),
      fails<TableInput>(R"(["a","4"])", 422, "", length(3, "TableInput with 4 elements")),
      fails<TableInput>(R"(["a"])", 422, "", length(1, "TableInput with 4 elements")),
      reads<JoinInput>(R"({"tableId":"t2","TableId":"x"})", {"t2"}),
      fails<JoinInput>(R"({"tableId":"t2","tableId":"t2"})", 422, "", "duplicate field `tableId`"),
      fails<JoinInput>("[]", 422, "", length(0, "JoinInput with 1 element")),
      reads<StationInput>(R"({"name":"Grill"})", {"Grill", WhenClosed::Reroute, {}}),
      reads<StationInput>(R"(["Bar","hide",["p1","p1"]])", {"Bar", WhenClosed::Hide, {"p1", "p1"}}),
      fails<StationInput>(R"({"name":"Grill","whenClosed":null})", 400, "whenClosed",
                          "expected value"),
      fails<StationInput>(R"({"name":"Grill","whenClosed":"Hide"})", 422, "whenClosed",
                          "unknown variant `Hide`, expected `reroute` or `hide`"),
      fails<StationInput>("[]", 422, "", length(0, "StationInput with 3 elements")),
      reads<StationPatch>("{}", {}),
      reads<StationPatch>(
          R"({"name":null,"sort":null,"whenClosed":null,"printerIds":null,"isFallback":null,"warnMinutes":null,"lateMinutes":null})",
          {}),
      reads<StationPatch>(
          R"({"printerIds":[],"isFallback":false,"warnMinutes":10})",
          {.printer_ids = std::vector<std::string>{}, .is_fallback = false, .warn_minutes = 10}),
      reads<StationPatch>("[null,null,null,null,null,null,null]", {}),
      fails<StationPatch>("[null,null,null,null,null,null]", 422, "",
                          length(6, "StationPatch with 7 elements")),
      fails<StationPatch>(R"({"printerIds":"p1"})", 422, "printerIds",
                          "invalid type: string \"p1\", expected a sequence"),
      reads<PrinterInput>(R"({"name":"Cocina","kind":"network","address":"10.0.0.5"})",
                          {"Cocina", PrinterKind::Network, "10.0.0.5", 80, false, false}),
      reads<PrinterInput>(R"(["Caja","bluetooth","AA:BB",57,true,true])",
                          {"Caja", PrinterKind::Bluetooth, "AA:BB", 57, true, true}),
      fails<PrinterInput>(R"({"address":"x"})", 422, "", "missing field `name`"),
      fails<PrinterInput>(R"({"name":"n","kind":"network","address":"x","paperMm":58.5})", 422,
                          "paperMm", "invalid type: floating point `58.5`, expected i64"),
      fails<PrinterInput>(R"({"name":"n","kind":null,"address":"x"})", 400, "kind",
                          "expected value"),
      fails<PrinterInput>(R"(["n","device"])", 422, "", length(2, "PrinterInput with 6 elements")),
      reads<ServiceRequestInput>(R"({"kind":"call"})", {ServiceKind::Call, {}, {}, {}, {}}),
      reads<ServiceRequestInput>(R"(["bill",[],"t1",null])", {ServiceKind::Bill, {}, "t1", {}, {}}),
      reads<ServiceRequestInput>(
          R"(["order",[["p",2]],null," hi ",3])",
          {ServiceKind::Order, {CartLine{.product_id = "p", .quantity = 2}}, {}, " hi ", 3}),
      fails<ServiceRequestInput>(R"({"kind":"order","lines":null})", 422, "lines",
                                 "invalid type: null, expected a sequence"),
      fails<ServiceRequestInput>(
          R"({"kind":"order","lines":[["p",1],["p",1],{"productId":"p","quantity":true}]})", 422,
          "lines[2].quantity", "invalid type: boolean `true`, expected i64"),
      fails<ServiceRequestInput>(R"(["call"])", 422, "",
                                 length(2, "ServiceRequestInput with 5 elements")),
      fails<ServiceRequestInput>(R"(["call",[],null])", 422, "",
                                 length(3, "ServiceRequestInput with 5 elements")),
      fails<ServiceRequestInput>("[]", 422, "", length(0, "ServiceRequestInput with 5 elements")),
      fails<ServiceRequestInput>("{}", 422, "", "missing field `kind`"),
  });
}

}  // namespace
}  // namespace kelpo::core::testing
