#include <algorithm>

#include "core/orders/discount.hpp"
#include "devices/documents.hpp"

namespace kelpo::devices {
namespace {

struct Words {
  std::string_view bill, copy, order, served_by, discount, included, cash, card, tip, tendered,
      change, refunded, due;
};

constexpr Words kEnglish{"BILL", "COPY", "Order",    "Served by", "Discount", "included", "Cash",
                         "Card", "Tip",  "Tendered", "Change",    "Refunded", "Due"};
constexpr Words kSpanish{"CUENTA",   "COPIA",       "Pedido",   "Atendi\u00f3", "Descuento",
                         "incluido", "Efectivo",    "Tarjeta",  "Propina",      "Recibido",
                         "Cambio",   "Reembolsado", "Por pagar"};

bool is_blank(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); });
}

}  // namespace

namespace receipt {

std::vector<std::string> settings_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !is_blank(line) && !text::wrap(line, 1).empty()) lines.emplace_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::string rate_text(std::int64_t rate_bp, char decimal) {
  std::string out = std::to_string(rate_bp / 100);
  if (const std::int64_t rest = rate_bp % 100; rest != 0) {
    out += decimal;
    out += static_cast<char>('0' + rest / 10);
    if (rest % 10 != 0) out += static_cast<char>('0' + rest % 10);
  }
  return out + "%";
}

std::int64_t sum_item_discounts(const std::vector<ReceiptItem>& items) {
  std::int64_t sum = 0;
  for (const auto& item : items) sum += item.discount;
  return sum;
}

Receipt from_order(const PrintOrder& order, const DocumentContext& context, std::string_view header,
                   std::string_view footer, std::string time, std::size_t width, bool copy,
                   bool open_drawer) {
  Receipt r;
  r.money = context.money;
  r.restaurant_name = context.restaurant_name;
  r.english = context.english;
  r.header_lines = settings_lines(header);
  r.footer_lines = settings_lines(footer);
  r.number = order.number;
  r.order_line =
      text::order_type_label(context.english, order.type, order.table_name, order.covers);
  r.time = std::move(time);
  r.staff_name = order.staff_name;
  if (order.customer_name && order.customer_phone) {
    r.customer_lines.push_back(*order.customer_name + " \u00b7 " + *order.customer_phone);
  } else if (order.customer_name || order.customer_phone) {
    r.customer_lines.push_back(order.customer_name ? *order.customer_name : *order.customer_phone);
  }
  if (order.customer_address) r.customer_lines.push_back(*order.customer_address);
  for (const auto& item : order.items) {
    if (item.voided_at) continue;
    ReceiptItem line{item.name, item.quantity, item.subtotal_cents, item.modifiers, 0};
    for (const auto& change : item.changes) {
      line.sub_lines.push_back(std::string(text::change_label(context.english, change.removed)) +
                               " " + text::to_lower(change.ingredient_name));
    }
    if (item.discount) line.discount = core::discount::amount(*item.discount, item.subtotal_cents);
    r.items.push_back(std::move(line));
  }
  for (const auto& tax : order.taxes) r.taxes.push_back({tax.name, tax.rate_bp, tax.tax_cents});
  for (const auto& p : order.payments) {
    r.payments.push_back(
        {p.amount_cents, p.tendered_cents, p.change_cents, p.tip_cents, p.refunded_cents, p.cash});
  }
  if (order.discount && !order.discount->reason.empty()) {
    r.discount_reason = order.discount->reason;
  }
  r.width = width;
  r.subtotal = order.subtotal_cents;
  r.order_discount = order.discount_cents - sum_item_discounts(r.items);
  r.total = order.total_cents;
  r.due = order.status == "open" ? order.balance_cents : 0;
  r.tax_inclusive = order.tax_inclusive;
  r.copy = copy;
  r.open_drawer = open_drawer;
  return r;
}

}  // namespace receipt

namespace escpos {

Bytes receipt(const Receipt& r) {
  const Words& w = r.english ? kEnglish : kSpanish;
  auto money = [&](std::int64_t cents) { return text::format_money(r.money, cents); };
  Doc doc(r.width);
  doc.start();
  doc.align_centre();
  doc.bold(true);
  doc.double_size();
  doc.text_line(r.restaurant_name);
  doc.normal_size();
  doc.bold(false);
  for (const auto& line : r.header_lines) doc.text_line(line);
  if (r.due > 0 || r.copy) {
    doc.bold(true);
    doc.text_line(r.due > 0 ? w.bill : w.copy);
    doc.bold(false);
  }
  doc.align_left();
  doc.rule('-');
  doc.two_columns(std::string(w.order) + " #" + r.number, r.order_line);
  doc.text_line(r.time);
  if (r.staff_name) doc.text_line(std::string(w.served_by) + ": " + *r.staff_name);
  for (const auto& line : r.customer_lines) doc.text_line(line);
  doc.rule('-');
  for (const auto& item : r.items) {
    doc.two_columns(std::to_string(item.quantity) + " " + item.name, money(item.amount));
    for (const auto& sub : item.sub_lines) doc.text_line("  " + sub);
    if (item.discount > 0) doc.two_columns("  " + std::string(w.discount), money(-item.discount));
  }
  doc.rule('-');
  if (receipt::sum_item_discounts(r.items) > 0 || r.order_discount > 0 || !r.tax_inclusive) {
    doc.two_columns("Subtotal", money(r.subtotal));
    if (r.order_discount > 0) {
      std::string label(w.discount);
      if (r.discount_reason) label += " (" + *r.discount_reason + ")";
      doc.two_columns(label, money(-r.order_discount));
    }
    if (!r.tax_inclusive) {
      for (const auto& tax : r.taxes) {
        doc.two_columns(tax.name + " " + receipt::rate_text(tax.rate_bp, r.money.decimal),
                        money(tax.amount));
      }
    }
  }
  doc.bold(true);
  doc.double_height();
  doc.two_columns("TOTAL", money(r.total));
  doc.normal_size();
  doc.bold(false);
  if (r.tax_inclusive) {
    for (const auto& tax : r.taxes) {
      doc.two_columns(tax.name + " " + receipt::rate_text(tax.rate_bp, r.money.decimal) + " " +
                          std::string(w.included),
                      money(tax.amount));
    }
  }
  if (!r.payments.empty()) {
    doc.rule('-');
    for (const auto& p : r.payments) {
      doc.two_columns(p.cash ? w.cash : w.card, money(p.amount));
      if (p.tip > 0) doc.two_columns("  " + std::string(w.tip), money(p.tip));
      if (p.cash && p.change > 0) {
        doc.two_columns("  " + std::string(w.tendered), money(p.tendered));
        doc.two_columns("  " + std::string(w.change), money(p.change));
      }
      if (p.refunded > 0) doc.two_columns("  " + std::string(w.refunded), money(-p.refunded));
    }
  }
  if (r.due > 0) {
    doc.bold(true);
    doc.two_columns(w.due, money(r.due));
    doc.bold(false);
  }
  if (!r.footer_lines.empty()) {
    doc.rule('-');
    doc.align_centre();
    for (const auto& line : r.footer_lines) doc.text_line(line);
    doc.align_left();
  }
  doc.feed_and_cut(4);
  if (r.open_drawer) doc.pulse();
  return std::move(doc).take();
}

}  // namespace escpos
}  // namespace kelpo::devices
