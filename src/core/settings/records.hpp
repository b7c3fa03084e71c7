#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/inventory/records.hpp"  // StockPolicy
#include "core/json/read.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"

// Editable settings records, each stored as JSON under its `setting` key (`backup`, `receipt`,
// `inventory`). Every member has a default, so a row written before a member existed still
// reads, and the array form may stop anywhere.
namespace kelpo::core {

// When scheduled backups run.
enum class Schedule { Off, Daily, Hourly };
constexpr auto describe(json::For<Schedule>) {
  return json::enumeration<Schedule>("Schedule", {"off", "daily", "hourly"});
}

// When a sale deducts stock: when the item is sent to the kitchen, or when the order is paid.
enum class DeductOn { Sent, Paid };
constexpr auto describe(json::For<DeductOn>) {
  return json::enumeration<DeductOn>("DeductOn", {"sent", "paid"});
}

// The default for a voided item that was already made.
enum class VoidMadeDefault { Ask, Waste, Return };
constexpr auto describe(json::For<VoidMadeDefault>) {
  return json::enumeration<VoidMadeDefault>("VoidMadeDefault", {"ask", "waste", "return"});
}

// Setting `backup`, PUT /settings/backup.
struct BackupSettings {
  std::optional<std::string> folder;  // none: `backups` next to the database file
  Schedule schedule = Schedule::Daily;
  std::string time = "23:30";  // local HH:MM of the daily backup
  std::int64_t every_hours = 6;
  std::int64_t keep = 14;

  bool operator==(const BackupSettings&) const = default;
};

constexpr auto describe(json::For<BackupSettings>) {
  using json::field;
  return json::record<BackupSettings>(
             "BackupSettings",
             field("folder", &BackupSettings::folder)
                 .doc("Where snapshots go; `null` = the `backups` folder next to the database."),
             field("schedule", &BackupSettings::schedule).doc("New installs back up nightly."),
             field("time", &BackupSettings::time).doc("`HH:MM`, local, for the daily schedule."),
             field("everyHours", &BackupSettings::every_hours),
             field("keep", &BackupSettings::keep)
                 .doc("How many scheduled/manual snapshots to keep (oldest are removed)."))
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
  return json::record<ReceiptSettings>(
             "ReceiptSettings",
             field("header", &ReceiptSettings::header)
                 .doc("Lines under the restaurant name (address, tax id, phone)."),
             field("footer", &ReceiptSettings::footer)
                 .doc("Lines at the bottom (\"¡Gracias!\", wifi password, …)."),
             field("autoPrint", &ReceiptSettings::auto_print)
                 .doc("Print the receipt automatically when an order is paid."))
      .defaulted()
      .doc("Text around every receipt, plus printing behavior.");
}

// Setting `inventory`; changed through InventorySettingsPatch.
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
  return json::record<InventorySettings>(
             "InventorySettings",
             field("enabled", &InventorySettings::enabled)
                 .doc("Off: recipes still drive Sin/Extra and food cost, but stock isn't tracked."),
             field("deductOn", &InventorySettings::deduct_on),
             field("stockPolicy", &InventorySettings::stock_policy),
             field("auto86", &InventorySettings::auto86)
                 .doc("Mark products unavailable when a non-removable ingredient runs out."),
             field("voidMadeDefault", &InventorySettings::void_made_default),
             field("lowStockAlerts", &InventorySettings::low_stock_alerts))
      .defaulted();
}

// PATCH /settings/inventory: absent or null leaves a setting unchanged.
struct InventorySettingsPatch {
  std::optional<bool> enabled;
  std::optional<DeductOn> deduct_on;
  std::optional<StockPolicy> stock_policy;
  std::optional<bool> auto86;
  std::optional<VoidMadeDefault> void_made_default;
  std::optional<bool> low_stock_alerts;

  bool operator==(const InventorySettingsPatch&) const = default;
};

constexpr auto describe(json::For<InventorySettingsPatch>) {
  using json::field;
  return json::record<InventorySettingsPatch>(
             "InventorySettingsPatch", field("enabled", &InventorySettingsPatch::enabled),
             field("deductOn", &InventorySettingsPatch::deduct_on),
             field("stockPolicy", &InventorySettingsPatch::stock_policy),
             field("auto86", &InventorySettingsPatch::auto86),
             field("voidMadeDefault", &InventorySettingsPatch::void_made_default),
             field("lowStockAlerts", &InventorySettingsPatch::low_stock_alerts))
      .doc("Partial update of `InventorySettings`.");
}

// The members the patch holds replace those of `current`.
InventorySettings merge(InventorySettings current, const InventorySettingsPatch& patch);

// A settings record from the JSON value of its stored row: a value that does not fit the record
// (not an object or array, a member of the wrong kind, an unknown text, too many elements)
// gives the whole default record, also for the members that were valid in the row.
template <class Settings>
Settings read_stored_setting(const json::Json& value) {
  auto read = json::read_json<Settings>(value);
  return read ? *std::move(read) : Settings{};
}

}  // namespace kelpo::core
