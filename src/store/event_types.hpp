#pragma once

#include <cstdint>

#include "store/event_type.hpp"

// The list of event types, for the writers that name them and the catalogue
// (store/event_types.cpp), which gives each its stored texts and topic. Code that only passes a
// type on includes store/event_type.hpp, and code that reads the catalogue
// store/event_catalogue.hpp, so that a new type recompiles only the writers that name types.
namespace kelpo::store {

// Every event the hub appends to the log; no other type exists. The entity of a type is the
// part before the dot, except the inventory events (entity "ingredient"), the kitchen item
// status (entity "order") and the two settings events ("settings" and "setting").
enum class EventType : std::uint16_t {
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
  OnlineOrderNotSent,
};

}  // namespace kelpo::store
