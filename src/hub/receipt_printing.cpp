#include "hub/receipt_printing.hpp"

#include <string>
#include <utility>

#include "devices/documents.hpp"
#include "devices/order.hpp"
#include "devices/text.hpp"
#include "store/devices/printers.hpp"
#include "store/orders/order_read.hpp"
#include "store/settings_readers.hpp"
#include "store/setup.hpp"
#include "store/store.hpp"
#include "store/try.hpp"

namespace kelpo::hub::printing {

store::StoreResult<std::optional<ReceiptJob>> receipt_job(store::db::Connection& connection,
                                                          const core::Order& order, bool copy,
                                                          bool drawer_wanted, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto printer, store::printers::receipt_printer(connection));
  if (!printer) return std::optional<ReceiptJob>();
  devices::DocumentContext context;
  KELPO_TRY_ASSIGN(auto location, store::setup::location(connection));
  if (location) {
    context.money = devices::text::money_format(location->currency, location->currency_digits);
    context.restaurant_name = location->name;
    context.english = devices::text::is_english(location->locale);
  }
  KELPO_TRY_ASSIGN(auto settings, store::printers::receipt_settings(connection));
  KELPO_TRY_ASSIGN(auto time, store::printers::local_time_text(
                                  connection, order.closed_at.value_or(now_ms), true));
  const bool pulse = drawer_wanted && printer->opens_drawer;
  const auto receipt = devices::receipt::from_order(
      devices::to_print_order(order), context, settings.header, settings.footer, std::move(time),
      devices::escpos::width_for_paper(printer->paper_mm), copy, pulse);
  return std::optional<ReceiptJob>(
      ReceiptJob{.job = devices::print_job(*printer, devices::escpos::receipt(receipt)),
                 .carries_pulse = pulse});
}

std::expected<ReceiptOutcome, store::StoreError> print_paid_receipt(
    const store::Store& store, std::string_view order_id, bool drawer_wanted,
    devices::BluetoothLink* bluetooth, std::int64_t now_ms) {
  ReceiptOutcome outcome;
  std::optional<ReceiptJob> job;
  {
    KELPO_TRY_ASSIGN(auto tx, store.begin_read());
    KELPO_TRY_ASSIGN(auto order, store::orders::load_order(tx, order_id));
    if (!order) return outcome;
    outcome.found = true;
    KELPO_TRY_ASSIGN(auto settings, store::printers::receipt_settings(tx));
    if (!settings.auto_print) return outcome;
    KELPO_TRY_ASSIGN(job, receipt_job(tx, *order, false, drawer_wanted, now_ms));
  }
  if (!job) return outcome;
  outcome.printer = true;
  outcome.pulsed = job->carries_pulse;
  outcome.failures = devices::run_jobs({std::move(job->job)}, bluetooth);
  return outcome;
}

}  // namespace kelpo::hub::printing
