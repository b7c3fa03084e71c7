// Reports: today's dashboard, sales for a period of whole days in the restaurant's zone (with
// charts by day and by hour, and the CSV export as a download), food cost per product, the
// stock on hand with its value, and where stock went in the period.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { formatMoney } from "../../lib/money.js";
import { formatQuantity } from "../../lib/quantity.js";
import { startOfDay, dateIn, addDays } from "../../lib/zone.js";
import { download } from "../../lib/transfer.js";
import { barChart } from "../../components/bar_chart.js";
import { panel, dataTable, loading, runForm, LocalRefusal } from "./parts.js";
import { reportView, figure } from "./report_view.js";

const EXPORTS = [
  ["orders", "One row per order"],
  ["products", "By product"],
  ["categories", "By category"],
  ["staff", "By staff"],
  ["hours", "By hour"],
  ["days", "By day"],
];

export function reportsSection({ api, state }) {
  const zone = (state.location && state.location.timezone) || Intl.DateTimeFormat().resolvedOptions().timeZone;
  const element = h("div", { class: "stack", dataset: { section: "reports" } });
  const tabs = h("div", { class: "tabs", role: "tablist" });
  const body = h("div", { class: "stack" });
  const today = dateIn(Date.now(), zone);
  const period = { from: today, to: today };
  const views = [
    ["dashboard", "Today", () => dashboard(api, body)],
    ["sales", "Sales", () => sales(api, body, period, zone)],
    ["food-cost", "Food cost", () => foodCost(api, body)],
    ["stock", "Stock", () => stock(api, body)],
    ["usage", "Usage", () => usage(api, body, period, zone)],
  ];
  let shown = views[0];
  const open = (view) => {
    shown = view;
    for (const b of tabs.children) b.setAttribute("aria-selected", String(b.dataset.view === view[0]));
    loading(body, view[2]);
  };
  tabs.append(...views.map((v) => h("button", { role: "tab", dataset: { view: v[0] }, onclick: () => open(v) }, v[1])));
  element.append(tabs, body);
  open(shown);
  return { element, live: true, reload: () => shown[0] === "dashboard" && loading(body, shown[2]) };
}

const money = (cents) => formatMoney(cents);
const hourPoints = (lines) => lines.map((l) => ({ label: l.label, value: l.netCents }));

async function dashboard(api, body) {
  const d = await api.get("/reports/dashboard", { label: "Loading today…" });
  clear(
    body,
    panel(
      "Today so far",
      h(
        "div",
        { class: "figures" },
        figure("Sales", money(d.today.totalCents), "today-total"),
        figure("Orders", String(d.today.orders)),
        figure("Same day last week", money(d.previous.totalCents)),
        figure("Average ticket", money(d.today.averageTicketCents)),
        figure("Tips", money(d.tipsCents)),
        figure("Open orders", `${d.openOrders} · ${money(d.openOrdersCents)}`),
        figure("Tables busy", `${d.tablesBusy} of ${d.tablesTotal}`),
      ),
      d.byHour.length ? barChart(hourPoints(d.byHour), { title: "Net sales by hour today", format: money }) : h("p", { class: "muted" }, "No sales yet today."),
    ),
    h(
      "div",
      { class: "grid2" },
      panel("Best sellers", dataTable([{ title: "Product" }, { title: "Qty", num: true }, { title: "Net", num: true }], d.topProducts.map((l) => [l.label, String(l.quantity), money(l.netCents)]), { empty: "None yet." })),
      panel("Low stock", dataTable([{ title: "Ingredient" }, { title: "On hand", num: true }, { title: "Low at", num: true }], d.lowStock.map((l) => [l.name, formatQuantity(l.onHandMilli, l.baseUnit), l.lowStockMilli === null ? "—" : formatQuantity(l.lowStockMilli, l.baseUnit)]), { empty: "Nothing is low." })),
    ),
    d.lastDays.length ? panel("Last days", barChart(d.lastDays.map((l) => ({ label: l.label.slice(5), value: l.netCents })), { title: "Net sales by day", format: money })) : null,
  );
}

// The period form: two local dates (the last one included) and quick choices.
function periodForm(period, zone, onChange) {
  const message = messageLine();
  const from = h("input", { type: "date", value: period.from, dataset: { test: "from" } });
  const to = h("input", { type: "date", value: period.to, dataset: { test: "to" } });
  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "run-report" } }, "Show");
  const form = h("form", { class: "inline no-print", novalidate: true }, field("From", from, "from"), field("To (included)", to, "to"), submit);
  const today = dateIn(Date.now(), zone);
  const quick = (text, a, b) =>
    h("button", {
      type: "button",
      onclick: () => {
        from.value = a;
        to.value = b;
        form.requestSubmit();
      },
    }, text);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    await runForm(form, message, async () => {
      if (!from.value || !to.value || to.value < from.value) throw new LocalRefusal(new Map([["to", "before_from"]]));
      period.from = from.value;
      period.to = to.value;
      await onChange();
      return true;
    });
  });
  return h(
    "div",
    { class: "stack" },
    form,
    h("div", { class: "row no-print" }, quick("Today", today, today), quick("Yesterday", addDays(today, -1), addDays(today, -1)), quick("Last 7 days", addDays(today, -6), today), quick("This month", today.slice(0, 8) + "01", today)),
    message,
  );
}

// [from, to) in Unix ms: midnight of the first day to midnight after the last, in the zone.
function range(period, zone) {
  return { from: startOfDay(period.from, zone), to: startOfDay(addDays(period.to, 1), zone) };
}

async function sales(api, body, period, zone) {
  const result = h("div", { class: "stack" });
  const run = async () => {
    const { from, to } = range(period, zone);
    const report = await api.get(`/reports/sales?from=${from}&to=${to}`, { label: "Preparing the report…" });
    const kind = h("select", { "aria-label": "What to export", dataset: { test: "export-kind" } }, EXPORTS.map(([v, t]) => h("option", { value: v }, t)));
    const exportMessage = messageLine();
    const exportButton = h("button", {
      dataset: { test: "export-csv" },
      onclick: async () => {
        try {
          exportMessage.show(null);
          await download(api, `/reports/sales/export?from=${from}&to=${to}&kind=${kind.value}`, `kelpo-${kind.value}-${period.from}-${period.to}.csv`, { button: exportButton });
        } catch (error) {
          exportMessage.show(error.message);
        }
      },
    }, "Download CSV");
    clear(
      result,
      h("div", { class: "inline no-print" }, kind, exportButton),
      exportMessage,
      h(
        "div",
        { class: "grid2" },
        h("div", { class: "stack" }, h("h3", {}, "By day"), report.byDay.length ? barChart(report.byDay.map((l) => ({ label: l.label.slice(5), value: l.netCents })), { title: "Net sales by day", format: money }) : h("p", { class: "muted" }, "No sales.")),
        h("div", { class: "stack" }, h("h3", {}, "By hour"), report.byHour.length ? barChart(hourPoints(report.byHour), { title: "Net sales by hour", format: money }) : h("p", { class: "muted" }, "No sales.")),
      ),
      reportView(report, { period: true }),
    );
  };
  clear(body, panel("Sales", periodForm(period, zone, () => loading(result, run)), result));
  await run();
}

async function foodCost(api, body) {
  const lines = await api.get("/reports/food-cost", { label: "Costing the menu…" });
  clear(
    body,
    panel(
      "Food cost",
      dataTable(
        [{ title: "Product" }, { title: "Size" }, { title: "Category" }, { title: "Price", num: true }, { title: "Cost", num: true }, { title: "Food cost", num: true }, { title: "Margin", num: true }],
        lines.map((l) => [l.name, l.sizeName || "", l.categoryName || "", money(l.priceCents), l.tracksInventory ? money(l.costCents) : "—", l.tracksInventory && l.foodCostBp !== null ? `${(l.foodCostBp / 100).toFixed(1)}%` : "—", money(l.marginCents)]),
        { empty: "No products.", test: "food-cost" },
      ),
    ),
  );
}

async function stock(api, body) {
  const report = await api.get("/reports/inventory/stock", { label: "Loading the stock…" });
  const valued = report.lines.filter((l) => l.valueCents > 0);
  clear(
    body,
    panel(
      "Stock on hand",
      h("div", { class: "figures" }, figure("Stock value", money(report.totalValueCents), "stock-value"), figure("Low", String(report.lines.filter((l) => l.isLow).length))),
      valued.length ? barChart(valued.map((l) => ({ label: l.name, value: l.valueCents })), { title: "Stock value by ingredient", format: money }) : null,
      dataTable(
        [{ title: "Ingredient" }, { title: "Category" }, { title: "On hand", num: true }, { title: "Value", num: true }, { title: "" }],
        report.lines.map((l) => [l.name, l.category || "—", formatQuantity(l.onHandMilli, l.baseUnit), money(l.valueCents), l.isLow ? "Low" : ""]),
        { empty: "No ingredients.", test: "stock", rowProps: (i) => ({ class: report.lines[i].isLow ? "low" : null, dataset: { ingredientId: report.lines[i].ingredientId } }) },
      ),
    ),
  );
}

async function usage(api, body, period, zone) {
  const result = h("div", {});
  const run = async () => {
    const { from, to } = range(period, zone);
    const report = await api.get(`/reports/inventory/usage?from=${from}&to=${to}`, { label: "Preparing the usage…" });
    const q = (milli, unit) => formatQuantity(milli, unit);
    clear(
      result,
      dataTable(
        [{ title: "Ingredient" }, { title: "Opening", num: true }, { title: "Purchased", num: true }, { title: "Sold", num: true }, { title: "Waste", num: true }, { title: "Variance", num: true }, { title: "Closing", num: true }, { title: "Variance cost", num: true }],
        report.lines.map((l) => [l.name, q(l.openingMilli, l.baseUnit), q(l.purchasedMilli, l.baseUnit), q(l.soldMilli, l.baseUnit), q(l.wasteMilli, l.baseUnit), q(l.varianceMilli, l.baseUnit), q(l.closingMilli, l.baseUnit), money(l.varianceCents)]),
        { empty: "No stock moved.", test: "usage" },
      ),
      h("p", {}, `Total variance: ${money(report.totalVarianceCents)}`),
    );
  };
  clear(body, panel("Usage", periodForm(period, zone, () => loading(result, run)), result));
  await run();
}
