#include "store/event_types.hpp"

#include <array>

#include "core/fault.hpp"

namespace kelpo::store {
namespace {

using enum EventType;

constexpr std::array kCatalogue{
    EventTypeInfo{LocationCreated, "location.created", "location"},
    EventTypeInfo{TaxRateCreated, "tax_rate.created", "tax_rate"},
    EventTypeInfo{TaxRateUpdated, "tax_rate.updated", "tax_rate"},
    EventTypeInfo{TaxRateArchived, "tax_rate.archived", "tax_rate"},
    EventTypeInfo{StaffCreated, "staff.created", "staff"},
    EventTypeInfo{StaffUpdated, "staff.updated", "staff"},
    EventTypeInfo{StaffArchived, "staff.archived", "staff"},
    EventTypeInfo{ProductCreated, "product.created", "product"},
    EventTypeInfo{ProductUpdated, "product.updated", "product"},
    EventTypeInfo{ProductAvailability, "product.availability", "product"},
    EventTypeInfo{ProductArchived, "product.archived", "product"},
    EventTypeInfo{CategoryCreated, "category.created", "category"},
    EventTypeInfo{CategoryUpdated, "category.updated", "category"},
    EventTypeInfo{CategoryArchived, "category.archived", "category"},
    EventTypeInfo{RecipeUpdated, "recipe.updated", "recipe"},
    EventTypeInfo{OrderCreated, "order.created", "order"},
    EventTypeInfo{OrderUpdated, "order.updated", "order"},
    EventTypeInfo{OrderMerged, "order.merged", "order"},
    EventTypeInfo{OrderSent, "order.sent", "order"},
    EventTypeInfo{OrderPayment, "order.payment", "order"},
    EventTypeInfo{OrderPaid, "order.paid", "order"},
    EventTypeInfo{OrderRefunded, "order.refunded", "order"},
    EventTypeInfo{OrderVoided, "order.voided", "order"},
    EventTypeInfo{KitchenItemStatus, "kitchen.item_status", "order"},
    EventTypeInfo{StationCreated, "station.created", "station"},
    EventTypeInfo{StationUpdated, "station.updated", "station"},
    EventTypeInfo{StationArchived, "station.archived", "station"},
    EventTypeInfo{AreaCreated, "area.created", "area"},
    EventTypeInfo{AreaUpdated, "area.updated", "area"},
    EventTypeInfo{AreaArchived, "area.archived", "area"},
    EventTypeInfo{TableCreated, "table.created", "table"},
    EventTypeInfo{TableUpdated, "table.updated", "table"},
    EventTypeInfo{TableArchived, "table.archived", "table"},
    EventTypeInfo{TableSplit, "table.split", "table"},
    EventTypeInfo{TableJoined, "table.joined", "table"},
    EventTypeInfo{ShiftOpened, "shift.opened", "shift"},
    EventTypeInfo{ShiftClosed, "shift.closed", "shift"},
    EventTypeInfo{ShiftCashMovement, "shift.cash_movement", "shift"},
    EventTypeInfo{IngredientCategoryCreated, "ingredient_category.created", "ingredient_category"},
    EventTypeInfo{IngredientCategoryUpdated, "ingredient_category.updated", "ingredient_category"},
    EventTypeInfo{IngredientCategoryArchived, "ingredient_category.archived",
                  "ingredient_category"},
    EventTypeInfo{IngredientCreated, "ingredient.created", "ingredient"},
    EventTypeInfo{IngredientUpdated, "ingredient.updated", "ingredient"},
    EventTypeInfo{IngredientArchived, "ingredient.archived", "ingredient"},
    EventTypeInfo{InventoryUpdated, "inventory.updated", "ingredient"},
    EventTypeInfo{InventoryLowStock, "inventory.low_stock", "ingredient"},
    EventTypeInfo{SettingsInventory, "settings.inventory", "settings"},
    EventTypeInfo{PrinterUpdated, "printer.updated", "printer"},
    EventTypeInfo{SettingsUpdated, "settings.updated", "setting"},
    EventTypeInfo{DevicePaired, "device.paired", "device"},
    EventTypeInfo{DeviceUpdated, "device.updated", "device"},
    EventTypeInfo{DeviceRevoked, "device.revoked", "device"},
    EventTypeInfo{ServiceRequestCreated, "service_request.created", "service_request"},
    EventTypeInfo{ServiceRequestAccepted, "service_request.accepted", "service_request"},
    EventTypeInfo{ServiceRequestSent, "service_request.sent", "service_request"},
    EventTypeInfo{ServiceRequestDismissed, "service_request.dismissed", "service_request"},
    EventTypeInfo{PluginUpdated, "plugin.updated", "plugin"},
    EventTypeInfo{OnlineOrderReceived, "online_order.received", "online_order"},
    EventTypeInfo{OnlineOrderUpdated, "online_order.updated", "online_order"},
};

// The table is indexed by the enumeration: keep them in the same order.
constexpr bool catalogue_in_enum_order() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    if (static_cast<std::size_t>(kCatalogue[i].type) != i) return false;
  }
  return static_cast<std::size_t>(OnlineOrderUpdated) + 1 == kCatalogue.size();
}
static_assert(catalogue_in_enum_order());

const EventTypeInfo& info(EventType type) {
  const auto index = static_cast<std::size_t>(type);
  if (index >= kCatalogue.size()) core::fault("unknown event type");
  return kCatalogue[index];
}

}  // namespace

std::span<const EventTypeInfo> event_catalogue() { return kCatalogue; }
std::string_view type_text(EventType type) { return info(type).text; }
std::string_view entity_of(EventType type) { return info(type).entity; }

std::optional<EventType> parse_event_type(std::string_view text) {
  for (const auto& entry : kCatalogue) {
    if (entry.text == text) return entry.type;
  }
  return std::nullopt;
}

}  // namespace kelpo::store
