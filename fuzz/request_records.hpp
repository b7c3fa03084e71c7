#pragma once

// Every record the hub reads from JSON text that a client or a stored row supplies: the request
// bodies of the API, and the lists kept as JSON text in the database. The record fuzz target
// reads each of them with the same reader the hub uses (`json::read<T>`), so a new request record
// is fuzzed by adding it here.
//
// Add new entries at the end: the first byte of a fuzz input picks the entry by its position,
// and the working corpus of earlier runs keeps pointing at the same records that way. The seed
// corpus is filed by name (fuzz/corpus/records/<Name>/), so it never depends on positions.

#include <vector>

#include "core/orders/cart.hpp"
#include "core/devices/records.hpp"
#include "core/orders/discount_records.hpp"
#include "core/floor/records.hpp"
#include "core/inventory/records.hpp"
#include "core/kitchen/input.hpp"
#include "core/menu/records.hpp"
#include "core/online/cloud_records.hpp"
#include "core/online/records.hpp"
#include "core/orders/records.hpp"
#include "core/payments/records.hpp"
#include "core/plugins/records.hpp"
#include "core/printers/records.hpp"
#include "core/menu/product_page.hpp"
#include "core/service_requests/records.hpp"
#include "core/settings/records.hpp"
#include "core/setup/records.hpp"
#include "core/shifts/records.hpp"
#include "core/staff/records.hpp"
#include "core/kitchen/stations.hpp"
// Header-only request records of the hub's own routes; they depend on core alone.
#include "hub/routes/action_records.hpp"
#include "hub/routes/staff_records.hpp"

namespace kelpo::fuzz {

template <class... T>
struct TypeList {
  static constexpr std::size_t size = sizeof...(T);
};

using RequestRecords = TypeList<
    // First-run setup, staff, sessions and overrides.
    core::SetupInput, core::NewStaffInput, core::StaffPatch, hub::SignIn, hub::ScreenSession,
    hub::OverrideRequest,
    // Devices.
    core::PairInput, core::DevicePatch, core::ManagerPinInput, core::TableDevicePatch,
    // Menu, recipes, stations, printers, floor.
    core::CategoryInput, core::CategoryPatch, core::TaxRateNew, core::TaxRatePatch,
    core::ProductInput, core::ProductPatch, core::ProductPageInput, core::StationInput,
    core::StationPatch, core::PrinterInput, core::AreaInput, core::TableInput, core::JoinInput,
    // Carts, orders, kitchen, payments.
    core::QuoteInput, core::OrderInput, core::MergeInput, core::DiscountInput,
    core::ItemStatusInput, hub::SendInput, core::PaymentInput, core::RefundInput, core::VoidInput,
    // Shifts and the cash drawer.
    core::OpenShiftInput, core::CashMovementInput, core::CloseShiftInput, hub::OpenDrawer,
    // Stock.
    core::IngredientInput, core::IngredientPatch, core::PurchaseInput, core::CountInput,
    core::WasteInput,
    // Guests and online orders.
    core::ServiceRequestInput, core::AcceptOnlineOrder, core::RejectOnlineOrder,
    core::UpdatePluginInput,
    // Settings and backups.
    core::BackupSettings, core::ReceiptSettings, core::InventorySettingsPatch, hub::RestoreInput,
    // What the store keeps as JSON text and reads back: a stored setting, and the lines of
    // carts, guest requests and online orders.
    core::InventorySettings, std::vector<core::CartLine>, std::vector<core::RequestItem>,
    std::vector<core::OnlineLine>,
    // What the online-ordering service sends the hub, and the link the hub keeps.
    core::online::Started, core::online::Grant, core::online::Refusal, core::online::Auth,
    core::online::Inbox, core::online::Message, core::online::IncomingOrder,
    core::online::PlacedMessage, core::online::Frame, core::online::Link,
    // A plugin's dead letter as the store keeps it.
    core::DeadLetter>;

}  // namespace kelpo::fuzz
