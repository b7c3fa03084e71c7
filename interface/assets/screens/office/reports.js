// Reports: today's dashboard, sales for a period of whole days in the restaurant's zone (with
// charts by day and by hour, and the CSV export as a download), food cost per product, the
// stock on hand with its value, and where stock went in the period.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { formatMoney } from "../../lib/money.js";
import { formatQuantity } from "../../lib/quantity.js";
import { startOfDay, dateIn, addDays, writeDay, readDay } from "../../lib/zone.js";
import { download } from "../../lib/transfer.js";
import { barChart } from "../../components/bar_chart.js";
import { panel, dataTable, loading, runForm, LocalRefusal } from "./parts.js";
import { reportView, figure } from "./report_view.js";
import { t, wordsWhenDrawn } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

const EXPORTS = wordsWhenDrawn(() => ([
  ["orders", t("report.one_row_per_order")],
  ["products", t("report.by_product")],
  ["categories", t("report.by_category")],
  ["staff", t("report.by_staff")],
  ["hours", t("report.by_hour")],
  ["days", t("report.by_day")],
]));

export function reportsSection({ api, state }) {
  const zone = (state.location && state.location.timezone) || Intl.DateTimeFormat().resolvedOptions().timeZone;
  const element = h("div", { class: "stack" });
  const tabs = h("div", { class: "tabs", role: "tablist" });
  const body = h("div", { class: "stack" });
  const today = dateIn(Date.now(), zone);
  const period = { from: today, to: today };
  const views = [
    ["dashboard", t("report.today"), () => dashboard(api, body)],
    ["sales", t("report.sales"), () => sales(api, body, period, zone)],
    ["food-cost", t("report.food_cost"), () => foodCost(api, body)],
    ["stock", t("report.stock"), () => stock(api, body)],
    ["usage", t("report.usage"), () => usage(api, body, period, zone)],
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
// A day of the sales by day ("2026-12-22") as the restaurant writes a short date: "22 dic".
export function dayLabel(day) {
  const [, month, date] = String(day).split("-").map(Number);
  const months = t("date.months_short").split(" ");
  return month && date && months[month - 1] ? t("date.day_month", { day: date, month: months[month - 1] }) : String(day);
}
const dayPoints = (lines) => lines.map((l) => ({ label: dayLabel(l.label), value: l.netCents }));
// A chart says in words what it adds up (net, before tax), so it is never read as the charged
// totals shown beside it.
const namedChart = (points, title) => h("figure", { class: "chart-figure", dataset: { test: "chart" } }, h("figcaption", {}, title), barChart(points, { title, format: money }));

async function dashboard(api, body) {
  const d = await api.get(paths.dashboard, { label: t("report.loading_today") });
  clear(
    body,
    panel(
      t("report.today_so_far"),
      h(
        "div",
        { class: "figures" },
        figure(t("report.charged_with_tax"), money(d.today.totalCents), "today-total"),
        figure(t("report.net_sales_before_tax"), money(d.today.netCents), "today-net"),
        figure(t("common.orders"), String(d.today.orders)),
        figure(t("report.same_day_last_week"), money(d.previous.totalCents)),
        figure(t("report.average_ticket"), money(d.today.averageTicketCents)),
        figure(t("report.tips"), money(d.tipsCents)),
        figure(t("report.open_orders"), `${d.openOrders} · ${money(d.openOrdersCents)}`),
        figure(t("report.tables_busy"), t("report.n_of_total", { n: d.tablesBusy, total: d.tablesTotal })),
      ),
      d.byHour.length ? namedChart(hourPoints(d.byHour), t("report.net_by_hour_today")) : h("p", { class: "muted" }, t("report.no_sales_yet_today")),
    ),
    h(
      "div",
      { class: "grid2" },
      panel(t("report.best_sellers"), dataTable([{ title: t("common.product") }, { title: t("report.qty"), num: true }, { title: t("report.net"), num: true }], d.topProducts.map((l) => [l.label, String(l.quantity), money(l.netCents)]), { empty: t("report.none_yet") })),
      panel(t("report.low_stock"), dataTable([{ title: t("common.ingredient") }, { title: t("common.on_hand"), num: true }, { title: t("common.low_at"), num: true }], d.lowStock.map((l) => [l.name, formatQuantity(l.onHandMilli, l.baseUnit), l.lowStockMilli === null ? "—" : formatQuantity(l.lowStockMilli, l.baseUnit)]), { empty: t("report.nothing_is_low") })),
    ),
    d.lastDays.length ? panel(t("report.last_days"), namedChart(dayPoints(d.lastDays), t("report.net_by_day"))) : null,
  );
}

// The period form: two local dates (the last one included) and quick choices. The days are
// typed as the restaurant writes them ("29/12/2026"), never in the browser's own date form.
function periodForm(period, zone, onChange) {
  const message = messageLine();
  const dayField = (value, test) => h("input", { type: "text", inputmode: "numeric", autocomplete: "off", maxlength: "10", placeholder: t("report.day_form"), value: writeDay(value), dataset: { test } });
  const from = dayField(period.from, "from");
  const to = dayField(period.to, "to");
  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "run-report" } }, t("report.show"));
  const form = h("form", { class: "inline no-print", novalidate: true }, field(t("report.from"), from, "from"), field(t("report.to_included"), to, "to"), submit);
  const today = dateIn(Date.now(), zone);
  const quick = (text, a, b) =>
    h("button", {
      type: "button",
      onclick: () => {
        from.value = writeDay(a);
        to.value = writeDay(b);
        form.requestSubmit();
      },
    }, text);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    await runForm(form, message, async () => {
      const [first, last] = [readDay(from.value), readDay(to.value)];
      const unread = new Map([...(first ? [] : [["from", "invalid_day"]]), ...(last ? [] : [["to", "invalid_day"]])]);
      if (unread.size) throw new LocalRefusal(unread);
      if (last < first) throw new LocalRefusal(new Map([["to", "before_from"]]));
      period.from = first;
      period.to = last;
      await onChange();
      return true;
    });
  });
  return h(
    "div",
    { class: "stack" },
    form,
    h("div", { class: "row no-print" }, quick(t("report.today"), today, today), quick(t("report.yesterday"), addDays(today, -1), addDays(today, -1)), quick(t("report.last_7_days"), addDays(today, -6), today), quick(t("report.this_month"), today.slice(0, 8) + "01", today)),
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
    const report = await api.get(paths.sales({ from, to }), { label: t("report.preparing_the_report") });
    const kind = h("select", { "aria-label": t("report.what_to_export"), dataset: { test: "export-kind" } }, EXPORTS().map(([v, label]) => h("option", { value: v }, label)));
    const exportMessage = messageLine();
    const exportButton = h("button", {
      dataset: { test: "export-csv" },
      onclick: async () => {
        try {
          exportMessage.show(null);
          await download(api, paths.salesExport({ from, to, kind: kind.value }), `kelpo-${kind.value}-${period.from}-${period.to}.csv`, { button: exportButton });
        } catch (error) {
          exportMessage.show(error.message);
        }
      },
    }, t("report.download_csv"));
    clear(
      result,
      h("div", { class: "inline no-print" }, kind, exportButton),
      exportMessage,
      h(
        "div",
        { class: "grid2" },
        h("div", { class: "stack" }, h("h3", {}, t("report.by_day")), report.byDay.length ? namedChart(dayPoints(report.byDay), t("report.net_by_day")) : h("p", { class: "muted" }, t("report.no_sales"))),
        h("div", { class: "stack" }, h("h3", {}, t("report.by_hour")), report.byHour.length ? namedChart(hourPoints(report.byHour), t("report.net_by_hour")) : h("p", { class: "muted" }, t("report.no_sales"))),
      ),
      reportView(report, { period: true }),
    );
  };
  clear(body, panel(t("report.sales"), periodForm(period, zone, () => loading(result, run)), result));
  await run();
}

async function foodCost(api, body) {
  const lines = await api.get(paths.foodCost, { label: t("report.costing_the_menu") });
  clear(
    body,
    panel(
      t("report.food_cost"),
      dataTable(
        [{ title: t("common.product") }, { title: t("common.size") }, { title: t("common.category") }, { title: t("common.price"), num: true }, { title: t("common.cost"), num: true }, { title: t("report.food_cost"), num: true }, { title: t("report.margin"), num: true }],
        lines.map((l) => [l.name, l.sizeName || "", l.categoryName || "", money(l.priceCents), l.tracksInventory ? money(l.costCents) : "—", l.tracksInventory && l.foodCostBp !== null ? `${(l.foodCostBp / 100).toFixed(1)}%` : "—", money(l.marginCents)]),
        { empty: t("report.no_products"), test: "food-cost" },
      ),
    ),
  );
}

async function stock(api, body) {
  const report = await api.get(paths.stock, { label: t("common.loading_the_stock") });
  const valued = report.lines.filter((l) => l.valueCents > 0);
  clear(
    body,
    panel(
      t("report.stock_on_hand"),
      h("div", { class: "figures" }, figure(t("report.stock_value"), money(report.totalValueCents), "stock-value"), figure(t("report.low"), String(report.lines.filter((l) => l.isLow).length))),
      valued.length ? barChart(valued.map((l) => ({ label: l.name, value: l.valueCents })), { title: t("report.stock_by_ingredient"), format: money }) : null,
      dataTable(
        [{ title: t("common.ingredient") }, { title: t("common.category") }, { title: t("common.on_hand"), num: true }, { title: t("report.value"), num: true }, { title: "" }],
        report.lines.map((l) => [l.name, l.category || "—", formatQuantity(l.onHandMilli, l.baseUnit), money(l.valueCents), l.isLow ? t("report.low") : ""]),
        { empty: t("report.no_ingredients"), test: "stock", rowProps: (i) => ({ class: report.lines[i].isLow ? "low" : null, dataset: { ingredientId: report.lines[i].ingredientId } }) },
      ),
    ),
  );
}

async function usage(api, body, period, zone) {
  const result = h("div", {});
  const run = async () => {
    const { from, to } = range(period, zone);
    const report = await api.get(paths.usage({ from, to }), { label: t("report.preparing_the_usage") });
    const q = (milli, unit) => formatQuantity(milli, unit);
    clear(
      result,
      dataTable(
        [{ title: t("common.ingredient") }, { title: t("report.opening"), num: true }, { title: t("report.purchased"), num: true }, { title: t("report.sold"), num: true }, { title: t("common.waste"), num: true }, { title: t("report.variance"), num: true }, { title: t("report.closing"), num: true }, { title: t("report.variance_cost"), num: true }],
        report.lines.map((l) => [l.name, q(l.openingMilli, l.baseUnit), q(l.purchasedMilli, l.baseUnit), q(l.soldMilli, l.baseUnit), q(l.wasteMilli, l.baseUnit), q(l.varianceMilli, l.baseUnit), q(l.closingMilli, l.baseUnit), money(l.varianceCents)]),
        { empty: t("report.no_stock_moved"), test: "usage" },
      ),
      h("p", {}, t("report.total_variance", { amount: money(report.totalVarianceCents) })),
    );
  };
  clear(body, panel(t("report.usage"), periodForm(period, zone, () => loading(result, run)), result));
  await run();
}
