#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/records/inventory.hpp"  // StockPolicy

// Editable settings records, each stored whole as the JSON value of one `setting` row. Every
// member has a default: a member missing from a stored value takes it, and a stored value that
// does not fit the record at all reads as the whole default record.
namespace kelpo::core {

// When a sold item's ingredients leave stock: when it is sent to the kitchen, or when the
// order is paid.
enum class DeductOn { Sent, Paid };
constexpr auto describe(json::For<DeductOn>) {
  return json::enumeration<DeductOn>("DeductOn", {"sent", "paid"});
}

// The default answer to whether a voided item was already made.
enum class VoidMadeDefault { Ask, Waste, Return };
constexpr auto describe(json::For<VoidMadeDefault>) {
  return json::enumeration<VoidMadeDefault>("VoidMadeDefault", {"ask", "waste", "return"});
}

// When scheduled backups run.
enum class Schedule { Off, Daily, Hourly };
constexpr auto describe(json::For<Schedule>) {
  return json::enumeration<Schedule>("Schedule", {"off", "daily", "hourly"});
}

// Stock tracking (setting `inventory`).
struct InventorySettings {
  bool enabled = true;
  DeductOn deduct_on = DeductOn::Sent;
  StockPolicy stock_policy = StockPolicy::AllowNegative;
  bool auto86 = true;
  VoidMadeDefault void_made_default = VoidMadeDefault::Ask;
  bool low_stock_alerts = true;

  bool operator==(const InventorySettings&) const = default;
};

constexpr auto describe(json::For<InventorySettings>) {
  using json::field;
  using S = InventorySettings;
  return json::record<S>("InventorySettings",  //
                         field("enabled", &S::enabled), field("deductOn", &S::deduct_on),
                         field("stockPolicy", &S::stock_policy), field("auto86", &S::auto86),
                         field("voidMadeDefault", &S::void_made_default),
                         field("lowStockAlerts", &S::low_stock_alerts))
      .defaulted();
}

// The text around every receipt and whether it prints by itself (setting `receipt`,
// PUT /settings/receipt).
struct ReceiptSettings {
  std::string header;
  std::string footer;
  bool auto_print = true;

  bool operator==(const ReceiptSettings&) const = default;
};

constexpr auto describe(json::For<ReceiptSettings>) {
  using json::field;
  using S = ReceiptSettings;
  return json::record<S>("ReceiptSettings",  //
                         field("header", &S::header), field("footer", &S::footer),
                         field("autoPrint", &S::auto_print))
      .defaulted();
}

// Scheduled backups (setting `backup`, PUT /settings/backup). No folder means a folder
// `backups` next to the database file.
struct BackupSettings {
  std::optional<std::string> folder;
  Schedule schedule = Schedule::Daily;
  std::string time = "23:30";
  std::int64_t every_hours = 6;
  std::int64_t keep = 14;

  bool operator==(const BackupSettings&) const = default;
};

constexpr auto describe(json::For<BackupSettings>) {
  using json::field;
  using S = BackupSettings;
  return json::record<S>("BackupSettings",  //
                         field("folder", &S::folder), field("schedule", &S::schedule),
                         field("time", &S::time), field("everyHours", &S::every_hours),
                         field("keep", &S::keep))
      .defaulted();
}

}  // namespace kelpo::core
