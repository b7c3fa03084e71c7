#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/rows/audit.hpp"
#include "store/rows/devices.hpp"
#include "store/rows/floor.hpp"
#include "store/rows/inventory.hpp"
#include "store/rows/kitchen.hpp"
#include "store/rows/menu.hpp"
#include "store/rows/orders.hpp"
#include "store/rows/payments.hpp"
#include "store/rows/recipe.hpp"
#include "store/rows/sales.hpp"
#include "store/rows/stations.hpp"
#include "store/rows_fixture.hpp"

namespace kelpo::store {
namespace {

using testing::MigratedStoreTest;
using testing::show;

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

// One row or more in every table the row records read, written as the owners would.
constexpr std::string_view kRestaurant = R"sql(
INSERT INTO staff (id, name, pin_hash, role, created_at, updated_at) VALUES
  ('s-ana', 'Ana', 'h', 'owner', 1, 1), ('s-bea', 'Bea', 'h', 'manager', 1, 1);
INSERT INTO area (id, name) VALUES ('a-main', 'Main');
INSERT INTO dining_table (id, area_id, name, seats, sort, joined_to) VALUES
  ('t-1', 'a-main', 'T1', 4, 1, NULL), ('t-2', 'a-main', 'T2', 2, 2, 't-1');
INSERT INTO dining_table (id, area_id, name, archived_at) VALUES ('t-old', 'a-main', 'T0', 5);
INSERT INTO station (id, name, sort, is_fallback, is_open, when_closed, warn_minutes,
                     late_minutes, created_at, updated_at) VALUES
  ('st-grill', 'Grill', 3, 0, 0, 'hide', 5, 12, 1, 1),
  ('st-gen', 'General', 9, 1, 1, 'reroute', 8, 15, 1, 1);
INSERT INTO tax_rate (id, name, rate_bp, is_default, sort, created_at) VALUES
  ('tr-iva', 'IVA', 1600, 1, 2, 1), ('tr-zero', 'Exempt', 0, 0, 1, 1);
INSERT INTO category (id, name, color, sort, station_id, created_at) VALUES
  ('c-food', 'Food', '#aa0000', 4, 'st-grill', 1);
INSERT INTO product (id, category_id, name, price_cents, tax_rate_id, sku, barcode, available,
                     sort, station_id, description, photo_version, created_at, updated_at) VALUES
  ('p-taco', 'c-food', 'Taco', 2500, 'tr-iva', 'SKU1', '750100', 1, 5, 'st-grill',
   'Corn tortilla', 3, 1, 1),
  ('p-water', 'c-food', 'Water', 0, NULL, NULL, NULL, 0, 6, NULL, NULL, NULL, 1, 1);
INSERT INTO ingredient_category (id, name, color, sort, created_at) VALUES
  ('ic-veg', 'Veg', '#00aa00', 7, 1);
INSERT INTO ingredient (id, name, category_id, base_unit, on_hand_milli, low_stock_milli,
                        cost_microcents, purchase_unit, purchase_factor_milli, auto_86,
                        stock_policy, created_at, updated_at) VALUES
  ('i-onion', 'Onion', 'ic-veg', 'g', 1500, 200, 35, 'kg', 1000000, 1, 'block', 1, 1),
  ('i-salt', 'salt', NULL, 'g', -250, NULL, 0, NULL, NULL, NULL, NULL, 1, 1),
  ('i-anise', 'Anise', NULL, 'pc', 0, NULL, 0, NULL, NULL, 0, 'warn', 1, 1);
INSERT INTO recipe (id, name, created_at, updated_at) VALUES ('r-taco', 'Taco', 1, 1);
INSERT INTO recipe_group (id, recipe_id, name, min_select, max_select, free_count, sort) VALUES
  ('g-salsa', 'r-taco', 'Salsa', 1, NULL, 1, 0);
INSERT INTO recipe_line (id, recipe_id, group_id, ingredient_id, label, is_default,
                         price_delta_cents, removable, extra_allowed, extra_qty_milli,
                         extra_price_cents, sort) VALUES
  ('l-onion', 'r-taco', NULL, 'i-onion', NULL, 0, 0, 1, 1, 30000, 500, 0),
  ('l-green', 'r-taco', 'g-salsa', NULL, 'Green', 1, 150, 0, 0, 0, 0, 1);
INSERT INTO device (id, name, kind, token_hash, paired_by, last_seen_at, last_ip, revoked_at,
                    created_at, updated_at, table_id, order_mode) VALUES
  ('d-reg', 'Front', 'register', 'hash-reg', 's-ana', 900, '10.0.0.5', NULL, 100, 100, NULL,
   'confirm'),
  ('d-tab', 'Tablet', 'table', 'hash-tab', NULL, NULL, NULL, NULL, 200, 200, 't-1', 'kitchen'),
  ('d-gone', 'Old', 'mobile', 'hash-gone', NULL, NULL, NULL, 300, 300, 300, NULL, 'confirm');
INSERT INTO shift (id, number, opening_float_cents, opened_at) VALUES ('sh-1', 1, 0, 1);
INSERT INTO orders (id, number, channel, type, status, table_id, covers, customer_name,
                    customer_phone, customer_address, notes, staff_id, subtotal_cents, tax_cents,
                    total_cents, created_at, updated_at, closed_at, paid_cents, tip_cents,
                    discount_kind, discount_value, discount_reason, discount_cents,
                    refunded_cents, void_reason, bill_printed_at, shift_id, merged_into,
                    scheduled_for) VALUES
  ('o-open', '001', 'pos', 'dine_in', 'open', 't-1', 3, 'Luz', '555', 'Calle 1', 'window',
   's-ana', 5000, 690, 4500, 1000, 1100, NULL, 0, 0, 'percent', 1000, 'regular', 500, 0, NULL,
   1200, NULL, NULL, 9000),
  ('o-paid', '002', 'kelpo_online', 'takeout', 'paid', NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, 3000, 414, 3000, 2000, 2100, 2500, 2600, 200, NULL, NULL, NULL, 0, 400, NULL, NULL,
   'sh-1', NULL, NULL),
  ('o-void', '003', 'pos', 'delivery', 'voided', 't-2', NULL, NULL, NULL, NULL, NULL, 's-bea',
   800, 0, 800, 2200, 2800, 2800, 0, 0, NULL, NULL, NULL, 0, 0, 'wrong', NULL, NULL, NULL,
   NULL);
INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                        subtotal_cents, tax_cents, tax_rate_id, tax_rate_bp, notes, sort,
                        kitchen_status, sent_at, voided_at, void_reason, discount_kind,
                        discount_value, discount_reason, discount_cents, station_id,
                        kitchen_status_at, recipe_size_id) VALUES
  ('oi-taco', 'o-open', 'p-taco', 'Taco', 2, 2500, 5000, 690, 'tr-iva', 1600, 'no onion', 0,
   'preparing', 1300, NULL, NULL, 'fixed', 100, 'promo', 100, 'st-grill', 1350, 'size-l'),
  ('oi-water', 'o-open', 'p-water', 'Water', 1, 0, 0, 0, NULL, 0, NULL, 1, NULL, NULL, 1400,
   'spilled', NULL, NULL, NULL, 0, NULL, NULL, NULL),
  ('oi-late', 'o-open', 'p-taco', 'Taco', 1, 2500, 2500, 345, 'tr-iva', 1600, NULL, 2, 'new',
   1500, NULL, NULL, NULL, NULL, NULL, 0, NULL, 1500, NULL),
  ('oi-paid', 'o-paid', 'p-water', 'Water', 1, 3000, 3000, 414, NULL, 0, NULL, 0, 'ready', 2050,
   NULL, NULL, NULL, NULL, NULL, 0, NULL, 2060, NULL);
INSERT INTO payment (id, order_id, method, amount_cents, tip_cents, tendered_cents,
                     change_cents, created_at) VALUES
  ('pay-cash', 'o-paid', 'cash', 1000, 0, 1000, 0, 2400),
  ('pay-card', 'o-paid', 'card', 2000, 200, 2000, 0, 2450);
INSERT INTO payment_item (payment_id, order_item_id) VALUES ('pay-card', 'oi-paid');
INSERT INTO refund (id, payment_id, order_id, amount_cents, reason, staff_id, approved_by,
                    created_at) VALUES
  ('rf-1', 'pay-cash', 'o-paid', 400, 'cold', 's-ana', 's-bea', 2600);
INSERT INTO audit_log (id, action, staff_id, approved_by, entity, entity_id, details,
                       created_at) VALUES
  ('au-1', 'refund', 's-ana', 's-bea', 'order', 'o-paid', '{"amountCents":400}', 2600);
INSERT INTO audit_log (id, action, created_at) VALUES ('au-2', 'drawer.open', 2700);
INSERT INTO inventory_movement (id, ingredient_id, delta_milli, reason, unit_cost_microcents,
                                order_item_id, staff_id, note, created_at) VALUES
  ('mv-1', 'i-onion', -60000, 'sale', 35, 'oi-taco', 's-ana', NULL, 1300),
  ('mv-2', 'i-salt', 5000, 'purchase', NULL, NULL, NULL, 'bag', 1400);
)sql";

// Runs `sql` with `args` and shows each record it reads.
using Reader = std::function<db::Result<std::vector<std::string>>(db::Connection&)>;

template <class R, class... Args>
Reader reads(std::string_view sql, Args... args) {
  return [=](db::Connection& conn) -> db::Result<std::vector<std::string>> {
    auto records = conn.query(sql, args...).fetch_all(db::read_record<R>);
    if (!records) return std::unexpected(std::move(records).error());
    std::vector<std::string> shown;
    for (const R& record : *records) shown.push_back(show(record));
    return shown;
  };
}

struct ReadCase {
  const char* name;
  Reader read;
  std::vector<std::string> expected;
};

class RowsTest : public MigratedStoreTest {
 protected:
  void SetUp() override {
    MigratedStoreTest::SetUp();
    exec(kRestaurant);
  }

  std::vector<std::string> ids(std::string_view sql, auto... args) {
    auto conn = store_->acquire();
    EXPECT_TRUE(conn);
    std::vector<std::string> out;
    auto done = conn->query(sql, args...).for_each([&](const db::Row& row) -> db::Result<void> {
      auto id = row.get<std::string>("id");
      if (!id) return std::unexpected(std::move(id).error());
      out.push_back(std::move(*id));
      return {};
    });
    EXPECT_TRUE(done) << done.error().text();
    return out;
  }
};

TEST_F(RowsTest, EveryRowRecordReadsItsQueryOnTheMigratedSchema) {
  const std::optional<std::string> all;
  const ReadCase cases[] = {
      {"device by token",
       reads<DeviceRow>(devices::kDeviceByTokenHash, "hash-reg"),
       {"id='d-reg' name='Front' kind='register' paired_by_name='Ana' last_seen_at=900 "
        "last_ip='10.0.0.5' created_at=100 table_id=null table_name=null order_mode='confirm'"}},
      {"revoked device by token", reads<DeviceRow>(devices::kDeviceByTokenHash, "hash-gone"), {}},
      {"device by id",
       reads<DeviceRow>(devices::kDeviceById, "d-tab"),
       {"id='d-tab' name='Tablet' kind='table' paired_by_name=null last_seen_at=null "
        "last_ip=null created_at=200 table_id='t-1' table_name='T1' order_mode='kitchen'"}},
      {"device list, newest first",
       reads<DeviceRow>(devices::kDeviceList),
       {"id='d-tab' name='Tablet' kind='table' paired_by_name=null last_seen_at=null "
        "last_ip=null created_at=200 table_id='t-1' table_name='T1' order_mode='kitchen'",
        "id='d-reg' name='Front' kind='register' paired_by_name='Ana' last_seen_at=900 "
        "last_ip='10.0.0.5' created_at=100 table_id=null table_name=null order_mode='confirm'"}},
      {"station list, fallback first",
       reads<StationRow>(stations::kStationList),
       {"id='st-gen' name='General' sort=9 is_fallback=true is_open=true when_closed='reroute' "
        "warn_minutes=8 late_minutes=15",
        "id='st-grill' name='Grill' sort=3 is_fallback=false is_open=false when_closed='hide' "
        "warn_minutes=5 late_minutes=12"}},
      {"floor tables",
       reads<TableRow>(floor::kTableList),
       {"id='t-1' area_id='a-main' name='T1' seats=4 sort=1 open_order_id='o-open' "
        "open_order_number='001' open_order_total_cents=4500 bill_printed=true "
        "kitchen_status='preparing' joined_to=null",
        "id='t-2' area_id='a-main' name='T2' seats=2 sort=2 open_order_id=null "
        "open_order_number=null open_order_total_cents=null bill_printed=false "
        "kitchen_status=null joined_to='t-1'"}},
      {"audit first page",
       reads<AuditRow>(audit::kAuditPage, kNoBound, all, std::int64_t{50}),
       {"id='au-2' action='drawer.open' staff_id=null staff_name=null approved_by=null "
        "approver_name=null entity=null entity_id=null details='{}' created_at=2700",
        "id='au-1' action='refund' staff_id='s-ana' staff_name='Ana' approved_by='s-bea' "
        "approver_name='Bea' entity='order' entity_id='o-paid' details='{\"amountCents\":400}' "
        "created_at=2600"}},
      {"refund",
       reads<RefundRow>(payments::kRefundById, "rf-1"),
       {"id='rf-1' payment_id='pay-cash' order_id='o-paid' method='cash' amount_cents=400 "
        "reason='cold' staff_id='s-ana' approved_by='s-bea' created_at=2600"}},
      {"sales export",
       reads<SalesExportRow>(sales::kSalesExport, std::int64_t{0}, std::int64_t{10000}),
       {"number='002' closed_at=2500 status='paid' type='takeout' table_name=null "
        "staff_name=null subtotal_cents=3000 discount_cents=0 tax_cents=414 total_cents=3000 "
        "tip_cents=200 refunded_cents=400 cash_cents=1000 card_cents=2000",
        "number='003' closed_at=2800 status='voided' type='delivery' table_name='T2' "
        "staff_name='Bea' subtotal_cents=800 discount_cents=0 tax_cents=0 total_cents=800 "
        "tip_cents=0 refunded_cents=0 cash_cents=0 card_cents=0"}},
      {"sales export, empty range",
       reads<SalesExportRow>(sales::kSalesExport, std::int64_t{2500}, std::int64_t{2500}),
       {}},
      {"paid orders of a shift",
       reads<PaidOrderRow>(sales::kPaidOrdersOfShift, "sh-1"),
       {"id='o-paid' staff_name=null closed_at=2500 subtotal_cents=3000 discount_cents=0 "
        "tax_cents=414 total_cents=3000"}},
      {"paid orders of a time range",
       reads<PaidOrderRow>(sales::kPaidOrdersOfPeriod, std::int64_t{2500}, std::int64_t{2501}),
       {"id='o-paid' staff_name=null closed_at=2500 subtotal_cents=3000 discount_cents=0 "
        "tax_cents=414 total_cents=3000"}},
      {"paid totals of a shift",
       reads<PaidTotalsRow>(sales::kPaidTotalsOfShift, "sh-1"),
       {"staff_id=null closed_at=2500 subtotal_cents=3000 discount_cents=0 tax_cents=414 "
        "total_cents=3000"}},
      {"paid totals of a time range, its end left out",
       reads<PaidTotalsRow>(sales::kPaidTotalsOfPeriod, std::int64_t{0}, std::int64_t{2500}),
       {}},
      {"refunds of a time range",
       reads<SaleRefundRow>(sales::kRefundsOfPeriod, std::int64_t{0}, std::int64_t{10000}),
       {"method='cash' amount_cents=400"}},
      {"voided lines of a time range",
       reads<VoidedLinesRow>(sales::kVoidedLines, std::int64_t{0}, std::int64_t{10000}),
       {"items=1 items_cents=0"}},
      {"open order",
       reads<OrderRow>(orders::kOrderById, "o-open"),
       {"id='o-open' number='001' type='dine_in' status='open' table_id='t-1' table_name='T1' "
        "covers=3 customer_name='Luz' customer_phone='555' customer_address='Calle 1' "
        "notes='window' staff_id='s-ana' staff_name='Ana' subtotal_cents=5000 tax_cents=690 "
        "total_cents=4500 paid_cents=0 tip_cents=0 created_at=1000 updated_at=1100 "
        "closed_at=null discount_kind='percent' discount_value=1000 discount_reason='regular' "
        "discount_cents=500 refunded_cents=0 void_reason=null merged_into=null channel='pos' "
        "scheduled_for=9000"}},
      {"order without table, staff or discount",
       reads<OrderRow>(orders::kOrderById, "o-paid"),
       {"id='o-paid' number='002' type='takeout' status='paid' table_id=null table_name=null "
        "covers=null customer_name=null customer_phone=null customer_address=null notes=null "
        "staff_id=null staff_name=null subtotal_cents=3000 tax_cents=414 total_cents=3000 "
        "paid_cents=2600 tip_cents=200 created_at=2000 updated_at=2100 closed_at=2500 "
        "discount_kind=null discount_value=null discount_reason=null discount_cents=0 "
        "refunded_cents=400 void_reason=null merged_into=null channel='kelpo_online' "
        "scheduled_for=null"}},
      {"order lines, voided included",
       reads<OrderItemRow>(orders::kOrderItems, "o-open"),
       {"id='oi-taco' product_id='p-taco' name_snapshot='Taco' quantity=2 unit_price_cents=2500 "
        "subtotal_cents=5000 tax_cents=690 tax_rate_id='tr-iva' tax_rate_bp=1600 "
        "notes='no onion' sent_at=1300 kitchen_status='preparing' station_id='st-grill' "
        "voided_at=null paid=false discount_kind='fixed' discount_value=100 "
        "discount_reason='promo' discount_cents=100 void_reason=null recipe_size_id='size-l'",
        "id='oi-water' product_id='p-water' name_snapshot='Water' quantity=1 unit_price_cents=0 "
        "subtotal_cents=0 tax_cents=0 tax_rate_id=null tax_rate_bp=0 notes=null sent_at=null "
        "kitchen_status=null station_id=null voided_at=1400 paid=false discount_kind=null "
        "discount_value=null discount_reason=null discount_cents=0 void_reason='spilled' "
        "recipe_size_id=null",
        "id='oi-late' product_id='p-taco' name_snapshot='Taco' quantity=1 unit_price_cents=2500 "
        "subtotal_cents=2500 tax_cents=345 tax_rate_id='tr-iva' tax_rate_bp=1600 notes=null "
        "sent_at=1500 kitchen_status='new' station_id=null voided_at=null paid=false "
        "discount_kind=null discount_value=null discount_reason=null discount_cents=0 "
        "void_reason=null recipe_size_id=null"}},
      {"order line paid by item",
       reads<OrderItemRow>(orders::kOrderItems, "o-paid"),
       {"id='oi-paid' product_id='p-water' name_snapshot='Water' quantity=1 "
        "unit_price_cents=3000 subtotal_cents=3000 tax_cents=414 tax_rate_id=null tax_rate_bp=0 "
        "notes=null sent_at=2050 kitchen_status='ready' station_id=null voided_at=null paid=true "
        "discount_kind=null discount_value=null discount_reason=null discount_cents=0 "
        "void_reason=null recipe_size_id=null"}},
      {"kitchen items of every station",
       reads<KitchenItemRow>(kitchen::kKitchenItems, std::int64_t{0}, all),
       {"id='oi-taco' order_id='o-open' name_snapshot='Taco' quantity=2 notes='no onion' "
        "kitchen_status='preparing' kitchen_status_at=1350 station_id='st-grill' sent_at=1300 "
        "voided_at=null number='001' order_type='dine_in' table_name='T1' customer_name='Luz' "
        "covers=3 order_notes='window' station_name='Grill' first_sent_at=1300",
        "id='oi-late' order_id='o-open' name_snapshot='Taco' quantity=1 notes=null "
        "kitchen_status='new' kitchen_status_at=1500 station_id=null sent_at=1500 "
        "voided_at=null number='001' order_type='dine_in' table_name='T1' customer_name='Luz' "
        "covers=3 order_notes='window' station_name=null first_sent_at=1300",
        "id='oi-paid' order_id='o-paid' name_snapshot='Water' quantity=1 notes=null "
        "kitchen_status='ready' kitchen_status_at=2060 station_id=null sent_at=2050 "
        "voided_at=null number='002' order_type='takeout' table_name=null customer_name=null "
        "covers=null order_notes=null station_name=null first_sent_at=2050"}},
      {"kitchen items of one station since a time",
       reads<KitchenItemRow>(kitchen::kKitchenItems, std::int64_t{1300},
                             std::optional<std::string>("st-grill")),
       {"id='oi-taco' order_id='o-open' name_snapshot='Taco' quantity=2 notes='no onion' "
        "kitchen_status='preparing' kitchen_status_at=1350 station_id='st-grill' sent_at=1300 "
        "voided_at=null number='001' order_type='dine_in' table_name='T1' customer_name='Luz' "
        "covers=3 order_notes='window' station_name='Grill' first_sent_at=1300"}},
      {"menu",
       reads<ProductRow>(menu::kProductList),
       {"id='p-taco' category_id='c-food' name='Taco' price_cents=2500 tax_rate_id='tr-iva' "
        "sku='SKU1' barcode='750100' available=true sort=5 station_id='st-grill' "
        "description='Corn tortilla' photo_version=3",
        "id='p-water' category_id='c-food' name='Water' price_cents=0 tax_rate_id=null sku=null "
        "barcode=null available=false sort=6 station_id=null description=null "
        "photo_version=null"}},
      {"one product",
       reads<ProductRow>(menu::kProductById, "p-water"),
       {"id='p-water' category_id='c-food' name='Water' price_cents=0 tax_rate_id=null sku=null "
        "barcode=null available=false sort=6 station_id=null description=null "
        "photo_version=null"}},
      {"tax rates",
       reads<TaxRateRow>(menu::kTaxRateList),
       {"id='tr-zero' name='Exempt' rate_bp=0 is_default=false sort=1",
        "id='tr-iva' name='IVA' rate_bp=1600 is_default=true sort=2"}},
      {"categories",
       reads<CategoryRow>(menu::kCategoryList),
       {"id='c-food' name='Food' color='#aa0000' sort=4 station_id='st-grill'"}},
      {"one category",
       reads<CategoryRow>(menu::kCategoryById, "c-food"),
       {"id='c-food' name='Food' color='#aa0000' sort=4 station_id='st-grill'"}},
      {"recipe groups",
       reads<RecipeGroupRow>(recipe::kRecipeGroups, "r-taco"),
       {"id='g-salsa' name='Salsa' min_select=1 max_select=null free_count=1"}},
      {"recipe lines",
       reads<RecipeLineRow>(recipe::kRecipeLines, "r-taco"),
       {"id='l-onion' group_id=null ingredient_id='i-onion' ingredient_name='Onion' "
        "base_unit='g' cost_microcents=35 label=null is_default=false price_delta_cents=0 "
        "removable=true extra_allowed=true extra_qty_milli=30000 extra_price_cents=500",
        "id='l-green' group_id='g-salsa' ingredient_id=null ingredient_name=null base_unit=null "
        "cost_microcents=null label='Green' is_default=true price_delta_cents=150 "
        "removable=false extra_allowed=false extra_qty_milli=0 extra_price_cents=0"}},
      {"stock items, categorised first, then by name without case",
       reads<IngredientRow>(inventory::kIngredientList),
       {"id='i-onion' name='Onion' category_id='ic-veg' base_unit='g' on_hand_milli=1500 "
        "low_stock_milli=200 cost_microcents=35 purchase_unit='kg' "
        "purchase_factor_milli=1000000 auto_86=true stock_policy='block'",
        "id='i-anise' name='Anise' category_id=null base_unit='pc' on_hand_milli=0 "
        "low_stock_milli=null cost_microcents=0 purchase_unit=null purchase_factor_milli=null "
        "auto_86=false stock_policy='warn'",
        "id='i-salt' name='salt' category_id=null base_unit='g' on_hand_milli=-250 "
        "low_stock_milli=null cost_microcents=0 purchase_unit=null purchase_factor_milli=null "
        "auto_86=null stock_policy=null"}},
      {"one stock item",
       reads<IngredientRow>(inventory::kIngredientById, "i-salt"),
       {"id='i-salt' name='salt' category_id=null base_unit='g' on_hand_milli=-250 "
        "low_stock_milli=null cost_microcents=0 purchase_unit=null purchase_factor_milli=null "
        "auto_86=null stock_policy=null"}},
      {"ingredient categories",
       reads<IngredientCategoryRow>(inventory::kIngredientCategoryList),
       {"id='ic-veg' name='Veg' color='#00aa00' sort=7"}},
      {"one ingredient category",
       reads<IngredientCategoryRow>(inventory::kIngredientCategoryById, "ic-veg"),
       {"id='ic-veg' name='Veg' color='#00aa00' sort=7"}},
      {"stock movements of every item",
       reads<MovementRow>(inventory::kMovementPage, all, kNoBound, all, std::int64_t{50}),
       {"id='mv-2' ingredient_id='i-salt' ingredient_name='salt' base_unit='g' delta_milli=5000 "
        "reason='purchase' unit_cost_microcents=null order_item_id=null staff_name=null "
        "note='bag' created_at=1400",
        "id='mv-1' ingredient_id='i-onion' ingredient_name='Onion' base_unit='g' "
        "delta_milli=-60000 reason='sale' unit_cost_microcents=35 order_item_id='oi-taco' "
        "staff_name='Ana' note=null created_at=1300"}},
      {"stock movements of one item",
       reads<MovementRow>(inventory::kMovementPage, std::optional<std::string>("i-onion"), kNoBound,
                          all, std::int64_t{50}),
       {"id='mv-1' ingredient_id='i-onion' ingredient_name='Onion' base_unit='g' "
        "delta_milli=-60000 reason='sale' unit_cost_microcents=35 order_item_id='oi-taco' "
        "staff_name='Ana' note=null created_at=1300"}},
  };

  auto conn = store_->acquire();
  ASSERT_TRUE(conn) << conn.error().text();
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto shown = c.read(*conn);
    ASSERT_TRUE(shown) << shown.error().text();
    EXPECT_EQ(*shown, c.expected);
  }
}

// The shown columns above say what each column holds; these say which member of the record it
// lands in, and what the record step makes of the columns kept in another form.
TEST_F(RowsTest, RowsReadIntoTheMembersOfTheirRecords) {
  auto conn = store_->acquire();
  ASSERT_TRUE(conn) << conn.error().text();
  const auto all = [&]<class R>(std::vector<R>& out, std::string_view sql, auto... args) {
    auto rows = conn->query(sql, args...).template fetch_all<R>();
    ASSERT_TRUE(rows) << rows.error().text();
    out = std::move(*rows);
  };

  std::vector<OrderRow> orders;
  all(orders, orders::kOrderById, "o-open");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(std::move(orders[0]).record(),
            (core::Order{.id = "o-open",
                         .number = "001",
                         .type = core::OrderType::DineIn,
                         .status = core::OrderStatus::Open,
                         .table_id = "t-1",
                         .table_name = "T1",
                         .covers = 3,
                         .customer = {.name = "Luz", .phone = "555", .address = "Calle 1"},
                         .notes = "window",
                         .staff_id = "s-ana",
                         .staff_name = "Ana",
                         .subtotal_cents = 5000,
                         .discount = core::Discount{.kind = core::DiscountKind::Percent,
                                                    .value = 1000,
                                                    .reason = "regular"},
                         .discount_cents = 500,
                         .tax_cents = 690,
                         .total_cents = 4500,
                         .created_at = 1000,
                         .updated_at = 1100,
                         .channel = "pos",
                         .scheduled_for = 9000}));

  std::vector<OrderItemRow> lines;
  all(lines, orders::kOrderItems, "o-open");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(std::move(lines[0]).record(),
            (core::OrderItem{.id = "oi-taco",
                             .product_id = "p-taco",
                             .name = "Taco",
                             .quantity = 2,
                             .unit_price_cents = 2500,
                             .subtotal_cents = 5000,
                             .tax_cents = 690,
                             .tax_rate_id = "tr-iva",
                             .tax_rate_bp = 1600,
                             .size_id = "size-l",
                             .notes = "no onion",
                             .sent_at = 1300,
                             .kitchen_status = core::KitchenStatus::Preparing,
                             .station_id = "st-grill",
                             .discount = core::Discount{.kind = core::DiscountKind::Fixed,
                                                        .value = 100,
                                                        .reason = "promo"},
                             .discount_cents = 100}));
  const core::OrderItem spilled = std::move(lines[1]).record();
  EXPECT_EQ(spilled.voided_at, 1400);
  EXPECT_EQ(spilled.void_reason, "spilled");
  EXPECT_FALSE(spilled.kitchen_status);
  EXPECT_FALSE(spilled.discount);

  std::vector<KitchenItemRow> sent;
  all(sent, kitchen::kKitchenItems, std::int64_t{0}, std::optional<std::string>());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].ticket_record().key, "o-open:st-grill:1300");
  EXPECT_FALSE(sent[0].ticket_record().added);
  EXPECT_EQ(sent[1].ticket_record(), (core::Ticket{.key = "o-open:-:1500",
                                                   .order_id = "o-open",
                                                   .number = "001",
                                                   .type = core::OrderType::DineIn,
                                                   .table_name = "T1",
                                                   .customer_name = "Luz",
                                                   .covers = 3,
                                                   .order_notes = "window",
                                                   .sent_at = 1500,
                                                   .added = true}));
  EXPECT_EQ(
      std::move(sent[1]).item_record(),
      (core::KitchenItem{
          .id = "oi-late", .name = "Taco", .quantity = 1, .status = core::KitchenStatus::New}));
  EXPECT_EQ(sent[2].ticket_record().type, core::OrderType::Takeout);

  std::vector<DeviceRow> devices;
  all(devices, devices::kDeviceById, "d-tab");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(std::move(devices[0]).record(), (core::Device{.id = "d-tab",
                                                          .name = "Tablet",
                                                          .kind = core::DeviceKind::Table,
                                                          .created_at = 200,
                                                          .table_id = "t-1",
                                                          .table_name = "T1",
                                                          .order_mode = core::OrderMode::Kitchen}));

  std::vector<ProductRow> products;
  all(products, menu::kProductList);
  ASSERT_EQ(products.size(), 2u);
  const core::Product taco = std::move(products[0]).record();
  EXPECT_EQ(taco.category_id, "c-food");
  EXPECT_EQ(taco.tax_rate_id, "tr-iva");
  EXPECT_EQ(taco.station_id, "st-grill");
  EXPECT_EQ(taco.description, "Corn tortilla");
  EXPECT_EQ(taco.photo_version, 3);
  EXPECT_EQ(taco.photo_url, "/api/v1/products/p-taco/photo?v=3");
  EXPECT_FALSE(std::move(products[1]).record().photo_url);

  std::vector<TableRow> tables;
  all(tables, floor::kTableList);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(std::move(tables[0]).record(),
            (core::Table{.id = "t-1",
                         .area_id = "a-main",
                         .name = "T1",
                         .seats = 4,
                         .sort = 1,
                         .open_order_id = "o-open",
                         .open_order_number = "001",
                         .open_order_total_cents = 4500,
                         .bill_printed = true,
                         .kitchen_status = core::KitchenStatus::Preparing}));

  std::vector<StationRow> stations;
  all(stations, stations::kStationList);
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(std::move(stations[1]).record(), (core::Station{.id = "st-grill",
                                                            .name = "Grill",
                                                            .sort = 3,
                                                            .is_fallback = false,
                                                            .is_open = false,
                                                            .when_closed = core::WhenClosed::Hide,
                                                            .warn_minutes = 5,
                                                            .late_minutes = 12}));

  std::vector<PaymentRow> payments;
  all(payments, std::string(payments::kPaymentSelect) + " WHERE p.order_id = ? ORDER BY p.id",
      "o-paid");
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(std::move(payments[0]).record(), (core::Payment{.id = "pay-card",
                                                            .method = core::Method::Card,
                                                            .amount_cents = 2000,
                                                            .tip_cents = 200,
                                                            .tendered_cents = 2000,
                                                            .created_at = 2450}));
  // The cash payment's refund of 400 is summed into it; its lines are not the row's to read.
  EXPECT_EQ(std::move(payments[1]).record(), (core::Payment{.id = "pay-cash",
                                                            .method = core::Method::Cash,
                                                            .amount_cents = 1000,
                                                            .tendered_cents = 1000,
                                                            .created_at = 2400,
                                                            .refunded_cents = 400}));

  std::vector<RefundRow> refunds;
  all(refunds, payments::kRefundById, "rf-1");
  ASSERT_EQ(refunds.size(), 1u);
  EXPECT_EQ(std::move(refunds[0]).record(), (core::Refund{.id = "rf-1",
                                                          .payment_id = "pay-cash",
                                                          .order_id = "o-paid",
                                                          .method = core::Method::Cash,
                                                          .amount_cents = 400,
                                                          .reason = "cold",
                                                          .staff_id = "s-ana",
                                                          .approved_by = "s-bea",
                                                          .created_at = 2600}));

  std::vector<IngredientRow> ingredients;
  all(ingredients, inventory::kIngredientList);
  ASSERT_EQ(ingredients.size(), 3u);
  EXPECT_EQ(std::move(ingredients[0]).record(),
            (core::Ingredient{.id = "i-onion",
                              .name = "Onion",
                              .category_id = "ic-veg",
                              .base_unit = core::BaseUnit::G,
                              .on_hand_milli = 1500,
                              .low_stock_milli = 200,
                              .cost_microcents = 35,
                              .purchase_unit = "kg",
                              .purchase_factor_milli = 1000000,
                              .auto86 = true,
                              .stock_policy = core::StockPolicy::Block}));
  const core::Ingredient anise = std::move(ingredients[1]).record();
  EXPECT_EQ(anise.base_unit, core::BaseUnit::Pc);
  EXPECT_EQ(anise.auto86, false);
  EXPECT_EQ(anise.stock_policy, core::StockPolicy::Warn);
  // Without a policy or an auto-86 choice of its own the settings decide.
  const core::Ingredient salt = std::move(ingredients[2]).record();
  EXPECT_EQ(salt.on_hand_milli, -250);
  EXPECT_FALSE(salt.auto86);
  EXPECT_FALSE(salt.stock_policy);

  std::vector<MovementRow> movements;
  all(movements, inventory::kMovementPage, std::optional<std::string>("i-onion"), kNoBound,
      std::optional<std::string>(), std::int64_t{50});
  ASSERT_EQ(movements.size(), 1u);
  EXPECT_EQ(std::move(movements[0]).record(),
            (core::MovementView{.id = "mv-1",
                                .ingredient_id = "i-onion",
                                .ingredient_name = "Onion",
                                .base_unit = core::BaseUnit::G,
                                .delta_milli = -60000,
                                .reason = core::MovementReason::Sale,
                                .unit_cost_microcents = 35,
                                .order_item_id = "oi-taco",
                                .staff_name = "Ana",
                                .created_at = 1300}));
}

TEST_F(RowsTest, AStoredTableWithoutAnOpenOrderOrSentLinesReadsNoKitchenStatus) {
  // A table whose open order has only unsent lines: the order shows, its kitchen status not.
  exec(R"sql(
INSERT INTO orders (id, number, type, status, table_id, created_at, updated_at)
  VALUES ('o-t2', '004', 'dine_in', 'open', 't-2', 3000, 3000);
INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                        subtotal_cents, tax_cents)
  VALUES ('oi-t2', 'o-t2', 'p-taco', 'Taco', 1, 2500, 2500, 345);
)sql");
  auto conn = store_->acquire();
  ASSERT_TRUE(conn);
  auto tables = conn->query(floor::kTableList).fetch_all<TableRow>();
  ASSERT_TRUE(tables) << tables.error().text();
  ASSERT_EQ(tables->size(), 2u);
  EXPECT_EQ((*tables)[1].table.open_order_id, std::optional<std::string>("o-t2"));
  EXPECT_FALSE((*tables)[1].kitchen_status);
  EXPECT_FALSE((*tables)[1].table.bill_printed);
  EXPECT_FALSE(std::move((*tables)[1]).record().kitchen_status);
  EXPECT_EQ(std::move((*tables)[0]).record().kitchen_status, core::KitchenStatus::Preparing);
}

// Paging by time alone would skip the entries of the last millisecond shown that did not fit
// on its page: the cursor carries the last id too.
TEST_F(RowsTest, AuditPagesResumeInsideAMillisecond) {
  exec(R"sql(
DELETE FROM audit_log;
INSERT INTO audit_log (id, action, created_at) VALUES
  ('a-1', 'x', 4000), ('a-2', 'x', 5000), ('a-3', 'x', 5000), ('a-4', 'x', 5000),
  ('a-5', 'x', 5000), ('a-6', 'x', 6000);
)sql");
  std::vector<std::string> seen;
  std::int64_t before_at = kNoBound;
  std::optional<std::string> before_id;
  for (int page = 0; page < 10; ++page) {
    auto conn = store_->acquire();
    ASSERT_TRUE(conn);
    auto rows =
        conn->query(audit::kAuditPage, before_at, before_id, std::int64_t{2}).fetch_all<AuditRow>();
    ASSERT_TRUE(rows) << rows.error().text();
    if (rows->empty()) break;
    for (const auto& row : *rows) seen.push_back(row.entry.id);
    before_at = rows->back().entry.created_at;
    before_id = rows->back().entry.id;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a-6", "a-5", "a-4", "a-3", "a-2", "a-1"}));

  // Without an id the bound is on the time alone, and strict.
  EXPECT_EQ(
      ids(audit::kAuditPage, std::int64_t{5000}, std::optional<std::string>{}, std::int64_t{50}),
      (std::vector<std::string>{"a-1"}));
}

TEST_F(RowsTest, MovementPagesResumeInsideAMillisecond) {
  // One batch of four lines shares a millisecond; another item's movement sits between.
  exec(R"sql(
DELETE FROM inventory_movement;
INSERT INTO inventory_movement (id, ingredient_id, delta_milli, reason, created_at) VALUES
  ('m-1', 'i-onion', 1, 'count', 7000), ('m-2', 'i-onion', 2, 'count', 7000),
  ('m-3', 'i-salt', 3, 'count', 7000), ('m-4', 'i-onion', 4, 'count', 7000),
  ('m-5', 'i-onion', 5, 'waste', 6000);
)sql");
  auto page_through = [&](std::optional<std::string> item) {
    std::vector<std::string> seen;
    std::int64_t before_at = kNoBound;
    std::optional<std::string> before_id;
    for (int page = 0; page < 10; ++page) {
      auto conn = store_->acquire();
      EXPECT_TRUE(conn);
      auto rows = conn->query(inventory::kMovementPage, item, before_at, before_id, std::int64_t{2})
                      .fetch_all<MovementRow>();
      EXPECT_TRUE(rows) << rows.error().text();
      if (!rows || rows->empty()) break;
      for (const auto& row : *rows) seen.push_back(row.movement.id);
      before_at = rows->back().movement.created_at;
      before_id = rows->back().movement.id;
    }
    return seen;
  };
  EXPECT_EQ(page_through(std::nullopt),
            (std::vector<std::string>{"m-4", "m-3", "m-2", "m-1", "m-5"}));
  EXPECT_EQ(page_through("i-onion"), (std::vector<std::string>{"m-4", "m-2", "m-1", "m-5"}));
}

// Lines often share a sort (every line added in one go); they keep the order they were added
// in, not the order of their ids.
TEST_F(RowsTest, OrderLinesComeBySortThenInTheOrderTheyWereAdded) {
  exec(R"sql(
INSERT INTO orders (id, number, type, status, created_at, updated_at)
  VALUES ('o-lines', '010', 'takeout', 'open', 1, 1);
INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                        subtotal_cents, tax_cents, sort) VALUES
  ('line-z', 'o-lines', 'p-taco', 'Taco', 1, 0, 0, 0, 1),
  ('line-a', 'o-lines', 'p-taco', 'Taco', 1, 0, 0, 0, 1),
  ('line-m', 'o-lines', 'p-taco', 'Taco', 1, 0, 0, 0, 0),
  ('line-b', 'o-lines', 'p-taco', 'Taco', 1, 0, 0, 0, 1);
)sql");
  EXPECT_EQ(ids(orders::kOrderItems, "o-lines"),
            (std::vector<std::string>{"line-m", "line-z", "line-a", "line-b"}));
}

}  // namespace
}  // namespace kelpo::store
