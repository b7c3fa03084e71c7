// The open orders of the restaurant (and today's paid ones, for a receipt copy or a refund):
// a tap opens the order on the order screen. Kept live by the frame's event stream.
import { h, clear, showLoadFailure } from "../lib/dom.js";
import { formatMoney } from "../lib/money.js";
import { t, tn, wordsWhenDrawn } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

const KITCHEN = wordsWhenDrawn(() => ({ new: t("common.sent"), preparing: t("common.preparing"), ready: t("common.food_ready") }));
const TYPES = wordsWhenDrawn(() => ({ dine_in: null, takeout: t("common.takeaway"), delivery: t("common.delivery") }));

export function ordersPage({ api, state }) {
  const page = h("div", { class: "stack", dataset: { screen: "orders" } });
  let status = "open";
  let orders = [];

  const render = () => {
    const tabs = h(
      "div",
      { class: "tabs", role: "tablist" },
      [["open", t("orders.tab_open")], ["paid", t("orders.tab_paid")]].map(([s, text]) =>
        h("button", { role: "tab", "aria-selected": String(s === status), dataset: { test: `orders-${s}` }, onclick: () => {
          status = s;
          load();
        } }, text),
      ),
      h("span", { class: "grow" }),
      h("button", { class: "primary", dataset: { test: "new-takeaway" }, onclick: () => state.open("/order") }, t("common.new_takeaway")),
    );
    const rows = orders.map((o) =>
      h(
        "button",
        { class: "order-row", dataset: { test: "order-row", orderId: o.id }, onclick: () => state.open(`/order?id=${encodeURIComponent(o.id)}`) },
        h("strong", { class: "number" }, `#${o.number}`),
        h("span", { class: "grow" }, [o.tableName || TYPES()[o.type], o.customerName, o.staffName].filter(Boolean).join(" · ")),
        h("span", { class: "muted" }, tn("orders.n_items", o.itemCount)),
        o.kitchenStatus ? h("span", { class: `line-state ${o.kitchenStatus}` }, KITCHEN()[o.kitchenStatus]) : null,
        h("strong", {}, formatMoney(o.totalCents)),
      ),
    );
    clear(page, tabs, rows.length ? h("div", { class: "stack tight" }, rows) : h("p", { class: "empty" }, status === "open" ? t("orders.no_open_orders") : t("orders.no_paid_orders_yet")));
  };

  const load = async () => {
    try {
      orders = await api.get(paths.orders({ status, limit: 100 }), { label: t("orders.loading_the_orders") });
      render();
    } catch (error) {
      showLoadFailure(page, error, load);
    }
  };
  load();
  return { element: page, reload: load, topics: ["orders"] };
}
