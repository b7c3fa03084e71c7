#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kelpo::store {

// Every event the hub appends to the log; no other type exists. The entity of a type is the
// part before the dot, except the inventory events (entity "ingredient"), the kitchen item
// status (entity "order") and the two settings events ("settings" and "setting").
enum class EventType {
  LocationCreated,
  TaxRateCreated,
  TaxRateUpdated,
  TaxRateArchived,
  StaffCreated,
  StaffUpdated,
  StaffArchived,
  ProductCreated,
  ProductUpdated,
  ProductAvailability,
  ProductArchived,
  CategoryCreated,
  CategoryUpdated,
  CategoryArchived,
  RecipeUpdated,
  OrderCreated,
  OrderUpdated,
  OrderMerged,
  OrderSent,
  OrderPayment,
  OrderPaid,
  OrderRefunded,
  OrderVoided,
  KitchenItemStatus,
  StationCreated,
  StationUpdated,
  StationArchived,
  AreaCreated,
  AreaUpdated,
  AreaArchived,
  TableCreated,
  TableUpdated,
  TableArchived,
  TableSplit,
  TableJoined,
  ShiftOpened,
  ShiftClosed,
  ShiftCashMovement,
  IngredientCategoryCreated,
  IngredientCategoryUpdated,
  IngredientCategoryArchived,
  IngredientCreated,
  IngredientUpdated,
  IngredientArchived,
  InventoryUpdated,
  InventoryLowStock,
  SettingsInventory,
  PrinterUpdated,
  SettingsUpdated,
  DevicePaired,
  DeviceUpdated,
  DeviceRevoked,
  ServiceRequestCreated,
  ServiceRequestAccepted,
  ServiceRequestSent,
  ServiceRequestDismissed,
  PluginUpdated,
  OnlineOrderReceived,
  OnlineOrderUpdated,
};

struct EventTypeInfo {
  EventType type;
  std::string_view text;    // as stored in event.type, e.g. "kitchen.item_status"
  std::string_view entity;  // as stored in event.entity, e.g. "order"
};

// The whole catalogue, in the order of the enumeration.
std::span<const EventTypeInfo> event_catalogue();

std::string_view type_text(EventType type);
std::string_view entity_of(EventType type);
// The type named by `text` exactly, or nothing for a text that names no type.
std::optional<EventType> parse_event_type(std::string_view text);

}  // namespace kelpo::store
