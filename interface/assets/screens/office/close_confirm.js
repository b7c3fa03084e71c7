// The last look before a shift closes into its Z report, which cannot be undone: the cash the
// drawer should hold, the count typed and the difference, and the orders still open (they stay
// open into the next shift), each of which can be voided right there (a takeout rung up and left
// unpaid, say), with a way to go to them instead.
import { h } from "../../lib/dom.js";
import { t, tn } from "../../lib/i18n.js";
import { formatMoney } from "../../lib/money.js";
import { openDialog } from "../../components/dialog.js";
import { paths } from "../../lib/paths.js";
import { voidDialog } from "../order/dialogs.js";

// What the last look says of the count against the expected cash: the label's text key and the
// amount it shows (positive), both null-amounted while the expected cash is unknown. A count equal
// to the expected cash is said as over by nothing, never as short.
export function countDifference(expectedCents, countedCents) {
  if (expectedCents === null || expectedCents === undefined) return { label: "close.difference", cents: null };
  const difference = countedCents - expectedCents;
  return { label: difference >= 0 ? "close.over" : "close.short", cents: Math.abs(difference) };
}

// Answers true when the person closes the shift; `goToOrders` runs when they choose the orders.
export async function confirmClose(api, shiftId, countedCents, goToOrders) {
  const [x, open] = await Promise.all([api.get(paths.shiftReport(shiftId), { label: t("shift.loading") }), api.get(paths.orders({ status: "open", limit: 100 }), { label: t("common.loading") })]);
  const expected = x.drawer ? x.drawer.expectedCents : null;
  const known = expected !== null && expected !== undefined;
  const difference = countDifference(expected, countedCents);
  return new Promise((resolve) => {
    let answer = false;
    const yes = h("button", { type: "button", class: "primary danger-fill", dataset: { test: "close-confirm-yes" } }, t("close.yes"));
    const no = h("button", { type: "button", dataset: { test: "close-confirm-no" } }, t("common.cancel"));
    const count = h("p", { dataset: { test: "close-open-orders", count: String(open.length) } });
    const sayCount = () => {
      count.dataset.count = String(open.length);
      count.textContent = open.length ? tn("close.open_orders", open.length) : t("close.no_open_orders");
    };
    sayCount();
    const orderRow = (o) => {
      const voidIt = h("button", { type: "button", class: "danger", dataset: { test: "close-void-order" }, "aria-label": t("close.void_order_n", { number: o.number }) }, t("close.void_order"));
      const row = h("li", { class: "row", dataset: { test: "close-order", orderId: o.id } }, h("span", { class: "grow" }, t("close.order_line", { number: o.number, total: formatMoney(o.totalCents) })), voidIt);
      voidIt.addEventListener("click", async () => {
        dialog.message.show(null);
        try {
          const order = await api.get(paths.order(o.id), { label: t("common.loading"), button: voidIt });
          if (!(await voidDialog({ api, order }))) return;
          open.splice(open.indexOf(o), 1);
          row.remove();
          sayCount();
        } catch (error) {
          dialog.message.show(error.message);
        }
      });
      return row;
    };
    const orders = open.map(orderRow);
    const toOrders = h("button", { type: "button", dataset: { test: "close-confirm-orders" } }, t("close.to_orders"));
    const dialog = openDialog({
      title: t("close.title"),
      test: "close-confirm",
      body: [
        h(
          "dl",
          { class: "grid2" },
          h("dt", {}, t("close.expected")),
          h("dd", { dataset: { test: "close-expected" } }, known ? formatMoney(expected) : "—"),
          h("dt", {}, t("close.counted")),
          h("dd", { dataset: { test: "close-counted" } }, formatMoney(countedCents)),
          h("dt", { dataset: { test: "close-difference-label" } }, t(difference.label)),
          h("dd", { dataset: { test: "close-difference" } }, difference.cents === null ? "—" : formatMoney(difference.cents)),
        ),
        count,
        open.length ? h("ul", { class: "list" }, orders) : null,
        open.length ? toOrders : null,
      ],
      actions: [no, yes],
      onClose: () => resolve(answer),
      safe: no,
    });
    yes.addEventListener("click", () => {
      answer = true;
      dialog.close();
    });
    no.addEventListener("click", dialog.close);
    toOrders.addEventListener("click", () => {
      dialog.close();
      goToOrders();
    });
  });
}
