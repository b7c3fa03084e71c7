#include "store/event_types.hpp"

#include <array>
#include <utility>

#include "core/fault.hpp"
#include "store/event_catalogue.hpp"

namespace kelpo::store {
namespace {

using enum EventType;

constexpr std::array kCatalogue{
    // Location
    EventTypeInfo{LocationCreated, "location.created", "location", topic::kSystem},
    // Menu: tax rates
    EventTypeInfo{TaxRateCreated, "tax_rate.created", "tax_rate", topic::kMenu},
    EventTypeInfo{TaxRateUpdated, "tax_rate.updated", "tax_rate", topic::kMenu},
    EventTypeInfo{TaxRateArchived, "tax_rate.archived", "tax_rate", topic::kMenu},
    // Staff
    EventTypeInfo{StaffCreated, "staff.created", "staff", topic::kStaff},
    EventTypeInfo{StaffUpdated, "staff.updated", "staff", topic::kStaff},
    EventTypeInfo{StaffArchived, "staff.archived", "staff", topic::kStaff},
    // Menu: products, categories, recipes
    EventTypeInfo{ProductCreated, "product.created", "product", topic::kMenu},
    EventTypeInfo{ProductUpdated, "product.updated", "product", topic::kMenu},
    EventTypeInfo{ProductAvailability, "product.availability", "product", topic::kMenu},
    EventTypeInfo{ProductArchived, "product.archived", "product", topic::kMenu},
    EventTypeInfo{CategoryCreated, "category.created", "category", topic::kMenu},
    EventTypeInfo{CategoryUpdated, "category.updated", "category", topic::kMenu},
    EventTypeInfo{CategoryArchived, "category.archived", "category", topic::kMenu},
    EventTypeInfo{RecipeUpdated, "recipe.updated", "recipe", topic::kMenu},
    // Orders and the kitchen
    EventTypeInfo{OrderCreated, "order.created", "order", topic::kOrders},
    EventTypeInfo{OrderUpdated, "order.updated", "order", topic::kOrders},
    EventTypeInfo{OrderMerged, "order.merged", "order", topic::kOrders},
    EventTypeInfo{OrderSent, "order.sent", "order", topic::kOrders},
    EventTypeInfo{OrderPayment, "order.payment", "order", topic::kOrders},
    EventTypeInfo{OrderPaid, "order.paid", "order", topic::kOrders},
    EventTypeInfo{OrderRefunded, "order.refunded", "order", topic::kOrders},
    EventTypeInfo{OrderVoided, "order.voided", "order", topic::kOrders},
    EventTypeInfo{KitchenItemStatus, "kitchen.item_status", "order", topic::kOrders},
    // Kitchen stations, part of the menu
    EventTypeInfo{StationCreated, "station.created", "station", topic::kMenu},
    EventTypeInfo{StationUpdated, "station.updated", "station", topic::kMenu},
    EventTypeInfo{StationArchived, "station.archived", "station", topic::kMenu},
    // Floor: areas and tables
    EventTypeInfo{AreaCreated, "area.created", "area", topic::kTables},
    EventTypeInfo{AreaUpdated, "area.updated", "area", topic::kTables},
    EventTypeInfo{AreaArchived, "area.archived", "area", topic::kTables},
    EventTypeInfo{TableCreated, "table.created", "table", topic::kTables},
    EventTypeInfo{TableUpdated, "table.updated", "table", topic::kTables},
    EventTypeInfo{TableArchived, "table.archived", "table", topic::kTables},
    EventTypeInfo{TableSplit, "table.split", "table", topic::kTables},
    EventTypeInfo{TableJoined, "table.joined", "table", topic::kTables},
    // Shifts and the cash drawer
    EventTypeInfo{ShiftOpened, "shift.opened", "shift", topic::kShifts},
    EventTypeInfo{ShiftClosed, "shift.closed", "shift", topic::kShifts},
    EventTypeInfo{ShiftCashMovement, "shift.cash_movement", "shift", topic::kShifts},
    // Inventory
    EventTypeInfo{IngredientCategoryCreated, "ingredient_category.created", "ingredient_category",
                  topic::kInventory},
    EventTypeInfo{IngredientCategoryUpdated, "ingredient_category.updated", "ingredient_category",
                  topic::kInventory},
    EventTypeInfo{IngredientCategoryArchived, "ingredient_category.archived", "ingredient_category",
                  topic::kInventory},
    EventTypeInfo{IngredientCreated, "ingredient.created", "ingredient", topic::kInventory},
    EventTypeInfo{IngredientUpdated, "ingredient.updated", "ingredient", topic::kInventory},
    EventTypeInfo{IngredientArchived, "ingredient.archived", "ingredient", topic::kInventory},
    EventTypeInfo{InventoryUpdated, "inventory.updated", "ingredient", topic::kInventory},
    EventTypeInfo{InventoryLowStock, "inventory.low_stock", "ingredient", topic::kInventory},
    // Settings and printers
    EventTypeInfo{SettingsInventory, "settings.inventory", "settings", topic::kSystem},
    EventTypeInfo{PrinterUpdated, "printer.updated", "printer", topic::kSystem},
    EventTypeInfo{SettingsUpdated, "settings.updated", "setting", topic::kSystem},
    // Devices
    EventTypeInfo{DevicePaired, "device.paired", "device", topic::kDevices},
    EventTypeInfo{DeviceUpdated, "device.updated", "device", topic::kDevices},
    EventTypeInfo{DeviceRevoked, "device.revoked", "device", topic::kDevices},
    // Service requests
    EventTypeInfo{ServiceRequestCreated, "service_request.created", "service_request",
                  topic::kService},
    EventTypeInfo{ServiceRequestAccepted, "service_request.accepted", "service_request",
                  topic::kService},
    EventTypeInfo{ServiceRequestSent, "service_request.sent", "service_request", topic::kService},
    EventTypeInfo{ServiceRequestDismissed, "service_request.dismissed", "service_request",
                  topic::kService},
    // Plugins
    EventTypeInfo{PluginUpdated, "plugin.updated", "plugin", topic::kSystem},
    // Online orders
    EventTypeInfo{OnlineOrderReceived, "online_order.received", "online_order", topic::kOrders},
    EventTypeInfo{OnlineOrderUpdated, "online_order.updated", "online_order", topic::kOrders},
    EventTypeInfo{OnlineOrderNotSent, "online_order.not_sent", "online_order", topic::kOrders},
};

// The table is indexed by the enumeration: keep them in the same order.
constexpr bool catalogue_in_enum_order() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    if (static_cast<std::size_t>(kCatalogue[i].type) != i) return false;
  }
  return static_cast<std::size_t>(OnlineOrderNotSent) + 1 == kCatalogue.size();
}
static_assert(catalogue_in_enum_order());

// Entities older rows carry though no type in the catalogue writes them any more; their
// frames still need the topic they always had.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRetiredEntities{{
    {"payment", topic::kOrders},
    {"cash_movement", topic::kShifts},
    {"floor", topic::kTables},
    {"inventory", topic::kInventory},
}};

// The topic follows the entity alone, so two types of one entity must agree on it, and a
// retired entity must not come back under another topic.
constexpr bool one_topic_per_entity() {
  for (const auto& a : kCatalogue) {
    for (const auto& b : kCatalogue) {
      if (a.entity == b.entity && a.topic != b.topic) return false;
    }
    for (const auto& [entity, topic] : kRetiredEntities) {
      if (a.entity == entity) return false;
    }
  }
  return true;
}
static_assert(one_topic_per_entity());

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

std::string_view topic_of_entity(std::string_view entity) {
  for (const auto& entry : kCatalogue) {
    if (entry.entity == entity) return entry.topic;
  }
  for (const auto& [name, topic] : kRetiredEntities) {
    if (name == entity) return topic;
  }
  return topic::kSystem;
}

std::string_view topic_of_event(std::string_view type, std::string_view entity) {
  if (const auto known = parse_event_type(type)) {
    const auto& entry = info(*known);
    if (entry.entity == entity) return entry.topic;
  }
  return topic_of_entity(entity);
}

}  // namespace kelpo::store
