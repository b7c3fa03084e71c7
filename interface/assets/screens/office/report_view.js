// One report body as the hub writes it for a shift (X/Z) and for a period: the sales figures,
// the payment methods, the drawer with over/short when it was counted, and the breakdowns.
// A period's report is no drawer count (its days may span several shifts and floats), so it
// shows only the period's cash takings.
import { h } from "../../lib/dom.js";
import { t, tn } from "../../lib/i18n.js";
import { formatMoney } from "../../lib/money.js";
import { dataTable } from "./parts.js";

// What takes money away (discounts, refunds, cash taken out) shows with its minus, as the
// printed report has it: "-$19.80".
const minus = (cents) => formatMoney(-cents);

const method = (m) => (m === "cash" || m === "card" ? t(`report.method_${m}`) : m);

export function figure(label, value, test) {
  return h("div", { class: "figure", dataset: test ? { test } : undefined }, h("div", { class: "label" }, label), h("div", { class: "value" }, value));
}

export function overShort(cents) {
  if (cents === null || cents === undefined) return h("span", {}, "—");
  if (cents === 0) return h("span", { class: "over" }, t("report.exact"));
  return h("span", { class: cents > 0 ? "over" : "short" }, t(cents > 0 ? "report.over" : "report.short", { amount: formatMoney(Math.abs(cents)) }));
}

const breakdown = (title, lines, test) =>
  h("div", { class: "stack" }, h("h3", {}, title), dataTable([{ title: "" }, { title: t("report.qty"), num: true }, { title: t("report.net"), num: true }], lines.map((l) => [l.label, String(l.quantity), formatMoney(l.netCents)]), { empty: t("report.none"), test }));

function drawerPanel(d) {
  return h(
    "div",
    { class: "stack", dataset: { test: "drawer" } },
    h("h3", {}, t("report.drawer")),
    h(
      "div",
      { class: "figures" },
      figure(t("report.float"), formatMoney(d.openingFloatCents)),
      figure(t("report.cash_sales"), formatMoney(d.cashSalesCents)),
      figure(t("report.cash_tips"), formatMoney(d.cashTipsCents)),
      figure(t("report.cash_refunds"), minus(d.cashRefundsCents)),
      figure(t("report.cash_in"), formatMoney(d.cashInCents)),
      figure(t("report.cash_out"), minus(d.cashOutCents)),
      figure(t("report.expected"), formatMoney(d.expectedCents), "expected"),
      figure(t("report.counted"), d.countedCents === null || d.countedCents === undefined ? "—" : formatMoney(d.countedCents), "counted"),
      figure(t("report.over_short"), overShort(d.overShortCents), "over-short"),
    ),
  );
}

function periodCash(d) {
  return h(
    "div",
    { class: "stack", dataset: { test: "period-cash" } },
    h("h3", {}, t("report.period_cash")),
    h("p", { class: "muted" }, t("report.period_cash_hint")),
    h("div", { class: "figures" }, figure(t("report.cash_sales"), formatMoney(d.cashSalesCents)), figure(t("report.cash_tips"), formatMoney(d.cashTipsCents)), figure(t("report.cash_refunds"), minus(d.cashRefundsCents))),
  );
}

// `period`: the report covers a date range rather than one shift.
export function reportView(report, { period = false } = {}) {
  const s = report.sales;
  const d = report.drawer;
  return h(
    "div",
    { class: "stack", dataset: { test: "report" } },
    h(
      "div",
      { class: "figures" },
      figure(t("report.orders"), String(s.orders), "orders"),
      figure(t("report.gross"), formatMoney(s.grossCents)),
      figure(t("report.discounts"), minus(s.discountCents), "discounts"),
      figure(t("report.net"), formatMoney(s.netCents), "net"),
      figure(t("report.tax"), formatMoney(s.taxCents)),
      figure(t("report.total"), formatMoney(s.totalCents), "total"),
      figure(t("report.average_ticket"), formatMoney(s.averageTicketCents)),
      figure(t("report.tips"), formatMoney(report.tipsCents)),
    ),
    h("h3", {}, t("report.payments")),
    dataTable(
      [{ title: t("report.method") }, { title: t("report.count"), num: true }, { title: t("report.amount"), num: true }, { title: t("report.tips"), num: true }, { title: t("report.refunded"), num: true }],
      report.methods.map((m) => [method(m.method), String(m.count), formatMoney(m.amountCents), formatMoney(m.tipCents), minus(m.refundedCents)]),
      { empty: t("report.no_payments") },
    ),
    d ? (period ? periodCash(d) : drawerPanel(d)) : null,
    h("div", { class: "grid2" }, breakdown(t("report.by_category"), report.byCategory, "by-category"), breakdown(t("report.by_product"), report.byProduct, "by-product")),
    breakdown(t("report.by_staff"), report.byStaff),
    h("p", { class: "muted" }, t("report.voids", { items: tn("orders.n_items", report.voids.items), amount: formatMoney(report.voids.itemsCents), orders: tn("report.n_orders", report.voids.orders) })),
  );
}
