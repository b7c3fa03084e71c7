// One report body as the hub writes it for a shift (X/Z) and for a period: the sales figures,
// the payment methods, the drawer with over/short when it was counted, and the breakdowns.
import { h } from "../../lib/dom.js";
import { formatMoney } from "../../lib/money.js";
import { dataTable } from "./parts.js";

const METHODS = { cash: "Cash", card: "Card" };

export function figure(label, value, test) {
  return h("div", { class: "figure", dataset: test ? { test } : undefined }, h("div", { class: "label" }, label), h("div", { class: "value" }, value));
}

export function overShort(cents) {
  if (cents === null || cents === undefined) return h("span", {}, "—");
  if (cents === 0) return h("span", { class: "over" }, "Exact");
  return h("span", { class: cents > 0 ? "over" : "short" }, `${cents > 0 ? "Over" : "Short"} ${formatMoney(Math.abs(cents))}`);
}

const breakdown = (title, lines, test) =>
  h("div", { class: "stack" }, h("h3", {}, title), dataTable([{ title: "" }, { title: "Qty", num: true }, { title: "Net", num: true }], lines.map((l) => [l.label, String(l.quantity), formatMoney(l.netCents)]), { empty: "None.", test }));

export function reportView(report) {
  const s = report.sales;
  const d = report.drawer;
  return h(
    "div",
    { class: "stack", dataset: { test: "report" } },
    h(
      "div",
      { class: "figures" },
      figure("Orders", String(s.orders), "orders"),
      figure("Gross", formatMoney(s.grossCents)),
      figure("Discounts", formatMoney(s.discountCents)),
      figure("Net", formatMoney(s.netCents), "net"),
      figure("Tax", formatMoney(s.taxCents)),
      figure("Total", formatMoney(s.totalCents), "total"),
      figure("Average ticket", formatMoney(s.averageTicketCents)),
      figure("Tips", formatMoney(report.tipsCents)),
    ),
    h("h3", {}, "Payments"),
    dataTable(
      [{ title: "Method" }, { title: "Count", num: true }, { title: "Amount", num: true }, { title: "Tips", num: true }, { title: "Refunded", num: true }],
      report.methods.map((m) => [METHODS[m.method] || m.method, String(m.count), formatMoney(m.amountCents), formatMoney(m.tipCents), formatMoney(m.refundedCents)]),
      { empty: "No payments." },
    ),
    d
      ? h(
          "div",
          { class: "stack", dataset: { test: "drawer" } },
          h("h3", {}, "Cash drawer"),
          h(
            "div",
            { class: "figures" },
            figure("Float", formatMoney(d.openingFloatCents)),
            figure("Cash sales", formatMoney(d.cashSalesCents)),
            figure("Cash tips", formatMoney(d.cashTipsCents)),
            figure("Cash refunds", formatMoney(d.cashRefundsCents)),
            figure("Cash in", formatMoney(d.cashInCents)),
            figure("Cash out", formatMoney(d.cashOutCents)),
            figure("Expected", formatMoney(d.expectedCents), "expected"),
            figure("Counted", d.countedCents === null || d.countedCents === undefined ? "—" : formatMoney(d.countedCents), "counted"),
            figure("Over / short", overShort(d.overShortCents), "over-short"),
          ),
        )
      : null,
    h("div", { class: "grid2" }, breakdown("By category", report.byCategory, "by-category"), breakdown("By product", report.byProduct, "by-product")),
    breakdown("By staff", report.byStaff),
    h("p", { class: "muted" }, `Voids: ${report.voids.items} items (${formatMoney(report.voids.itemsCents)}), ${report.voids.orders} orders.`),
  );
}
