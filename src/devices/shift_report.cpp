#include "devices/shift_report.hpp"

namespace kelpo::devices {

ReportTicket shift_report_ticket(const ShiftHeading& shift, const core::ReportBody& body,
                                 const DocumentContext& context, std::size_t width) {
  const bool en = context.english;
  auto w = [en](std::string_view english, std::string_view spanish) {
    return std::string(en ? english : spanish);
  };
  auto money = [&](std::int64_t cents) { return text::format_money(context.money, cents); };

  ReportTicket r;
  r.width = width;
  r.title = (shift.closed ? w("Z REPORT", "CORTE Z") : w("X REPORT", "CORTE X")) + " #" +
            std::to_string(shift.number);
  r.header_lines.push_back(context.restaurant_name);
  r.header_lines.push_back(shift.opened_at_text + " - " + shift.until_text);
  if (shift.opened_by_name)
    r.header_lines.push_back(w("Opened by", "Abri\u00f3") + ": " + *shift.opened_by_name);
  if (shift.closed_by_name)
    r.header_lines.push_back(w("Closed by", "Cerr\u00f3") + ": " + *shift.closed_by_name);

  const auto& s = body.sales;
  r.sections.push_back({w("Sales", "Ventas"),
                        {{w("Orders", "Pedidos"), std::to_string(s.orders)},
                         {w("Gross sales", "Venta bruta"), money(s.gross_cents)},
                         {w("Discounts", "Descuentos"), money(-s.discount_cents)},
                         {w("Net sales", "Venta neta"), money(s.net_cents)},
                         {w("Tax", "Impuestos"), money(s.tax_cents)},
                         {"Total", money(s.total_cents)},
                         {w("Average ticket", "Ticket promedio"), money(s.average_ticket_cents)},
                         {w("Tips", "Propinas"), money(body.tips_cents)}}});

  ReportSection methods{w("Payment methods", "Formas de pago"), {}};
  for (const auto& m : body.methods) {
    const std::string name =
        m.method == core::Method::Cash ? w("Cash", "Efectivo") : w("Card", "Tarjeta");
    methods.pairs.emplace_back(name + " (" + std::to_string(m.count) + ")", money(m.amount_cents));
    if (m.tip_cents >= 1)
      methods.pairs.emplace_back("  " + w("Tips", "Propinas"), money(m.tip_cents));
    if (m.refunded_cents > 0) {
      methods.pairs.emplace_back("  " + w("Refunds", "Reembolsos"), money(-m.refunded_cents));
    }
  }
  r.sections.push_back(std::move(methods));

  const auto& d = body.drawer;
  ReportSection drawer{w("Drawer", "Caja"),
                       {{w("Opening float", "Fondo inicial"), money(d.opening_float_cents)},
                        {w("Cash sales", "Ventas en efectivo"), money(d.cash_sales_cents)},
                        {w("Cash tips", "Propinas en efectivo"), money(d.cash_tips_cents)},
                        {w("Refunds", "Reembolsos"), money(-d.cash_refunds_cents)},
                        {w("Cash in", "Entradas"), money(d.cash_in_cents)},
                        {w("Cash out", "Salidas"), money(-d.cash_out_cents)},
                        {w("Expected in drawer", "Esperado en caja"), money(d.expected_cents)}}};
  if (d.counted_cents) drawer.pairs.emplace_back(w("Counted", "Contado"), money(*d.counted_cents));
  r.sections.push_back(std::move(drawer));

  auto breakdown = [&](std::string title, const std::vector<core::BreakdownLine>& lines) {
    ReportSection section{std::move(title), {}};
    for (const auto& line : lines) {
      section.pairs.emplace_back(std::to_string(line.quantity) + " \u00d7 " + line.label,
                                 money(line.net_cents));
    }
    r.sections.push_back(std::move(section));
  };
  breakdown(w("By category", "Por categor\u00eda"), body.by_category);
  breakdown(w("By product", "Por producto"), body.by_product);
  breakdown(w("By staff", "Por mesero/cajero"), body.by_staff);
  ReportSection hours{w("By hour", "Por hora"), {}};
  for (const auto& line : body.by_hour) {
    hours.pairs.emplace_back(line.label + ":00 (" + std::to_string(line.quantity) + ")",
                             money(line.net_cents));
  }
  r.sections.push_back(std::move(hours));

  if (body.voids.items > 0 || body.voids.orders > 0) {
    r.sections.push_back({w("Voids", "Anulaciones"),
                          {{w("Items", "Art\u00edculos"), std::to_string(body.voids.items) + " \u00b7 " +
                                                         money(body.voids.items_cents)},
                           {w("Orders", "Pedidos"), std::to_string(body.voids.orders)}}});
  }
  if (d.over_short_cents) {
    r.totals.emplace_back(w("Over / short", "Sobrante / faltante"), money(*d.over_short_cents));
  }
  return r;
}

}  // namespace kelpo::devices
