// The guests' side of the tablet: the dishes they chose, priced by the menu's own prices, how
// many they are, a note, sending it all to the waiter, and what the table already ordered.
import { h, clear } from "../../lib/dom.js";
import { formatMoney } from "../../lib/money.js";
import { linePrice } from "../../lib/menu_price.js";
import { changeText, t, tn, wordsWhenDrawn } from "../../lib/i18n.js";
import { sendOrder } from "./requests.js";

const DISH_STATE = wordsWhenDrawn(() => ({ new: t("tablet.in_the_kitchen"), preparing: t("tablet.being_prepared"), ready: t("common.ready"), served: t("tablet.served") }));

// The size, options and changes a guest chose, as the dish's dialog named them.
function picks(product, line) {
  if (!product) return "";
  const size = (product.sizes || []).length > 1 && (product.sizes.find((z) => z.id === line.sizeId) || {}).name;
  const options = (product.choiceGroups || []).flatMap((g) => g.options).filter((o) => (line.options || []).some((p) => p.lineId === o.id)).map((o) => o.name);
  const changes = (line.ingredients || []).map((c) => {
    const ingredient = (product.ingredientOptions || []).find((i) => i.ingredientId === c.ingredientId);
    return ingredient ? changeText(c.change, ingredient.name) : null;
  });
  return [size, ...options, ...changes].filter(Boolean).join(", ");
}

function guestLine(guests, byId, line) {
  const product = byId.get(line.productId);
  const name = product ? product.name : "…";
  let cents = null;
  try {
    cents = product ? linePrice(product, line) : null;
  } catch {
    // a line the menu no longer allows shows without a price; the hub says why when sent
  }
  const step = (delta, text, label) =>
    h("button", { type: "button", class: "step", "aria-label": label, onclick: () => {
      line.quantity += delta;
      if (line.quantity < 1) guests.cart = guests.cart.filter((l) => l !== line);
      guests.render();
    } }, text);
  return h(
    "li",
    { class: "guest-line", dataset: { test: "guest-line", productId: line.productId } },
    step(-1, "−", t("common.one_less", { name })),
    h("span", { class: "qty" }, String(line.quantity)),
    step(1, "+", t("common.one_more", { name })),
    h("span", { class: "grow" }, h("span", { class: "dish" }, name), picks(product, line) ? h("span", { class: "mods" }, picks(product, line)) : null, line.notes ? h("span", { class: "mods" }, line.notes) : null),
    h("span", { class: "amount" }, cents === null ? "" : formatMoney(cents)),
  );
}

export function orderPane(guests) {
  const byId = guests.products();
  const rows = guests.cart.map((line) => guestLine(guests, byId, line));
  const sum = guests.cart.reduce((total, line) => {
    try {
      return total + linePrice(byId.get(line.productId), line);
    } catch {
      return total;
    }
  }, 0);
  const count = h("span", { class: "qty", dataset: { test: "guest-covers" } }, String(guests.covers));
  const coverStep = (delta, text, label) => h("button", { type: "button", class: "step", "aria-label": label, onclick: () => { guests.covers = Math.min(50, Math.max(1, guests.covers + delta)); count.textContent = String(guests.covers); guests.keep(); } }, text);
  const send = h("button", { type: "button", class: "primary huge", dataset: { test: "guest-send" }, disabled: !guests.cart.length }, t("tablet.send_my_order"));
  send.addEventListener("click", () => sendOrder(guests, send));
  const dishes = guests.cart.reduce((n, line) => n + line.quantity, 0);
  // On a narrow screen the pane is a bar under the menu (its count, total and send) that opens
  // over the menu to show the dishes; wider, the pane is open beside the menu at all times.
  const toggle = h("button", { type: "button", class: "guest-toggle", "aria-expanded": String(guests.cartOpen), dataset: { test: "guest-cart-toggle" }, onclick: () => {
    guests.cartOpen = !guests.cartOpen;
    guests.render();
  } }, guests.cartOpen ? t("tablet.back_to_menu") : t("tablet.see_my_order"));
  return h(
    "aside",
    { class: `tablet-order ${guests.cartOpen ? "open" : ""}` },
    h("header", { class: "guest-head" }, h("h2", {}, t("tablet.your_order")), h("span", { class: "guest-count", dataset: { test: "guest-count" } }, tn("tablet.dish_count", dishes)), toggle),
    rows.length ? h("ul", { class: "guest-lines" }, rows) : h("p", { class: "empty" }, t("tablet.tap_a_dish")),
    h("div", { class: "row guest-covers" }, h("span", { class: "grow" }, t("tablet.how_many")), coverStep(-1, "−", t("common.one_guest_less")), count, coverStep(1, "+", t("common.one_guest_more"))),
    guests.note,
    h("div", { class: "guest-bar" }, h("div", { class: "total-row grand" }, h("span", {}, t("tablet.menu_prices")), h("span", { dataset: { test: "guest-sum" } }, formatMoney(sum))), send),
    guests.ordered(),
  );
}

// What the table already ordered and how far each dish is; null before the first dish.
export function orderedList(table) {
  const order = table && table.order;
  if (!order || !order.items.length) return null;
  return h(
    "section",
    { class: "guest-ordered", dataset: { test: "guest-ordered" } },
    h("h3", {}, t("tablet.already_ordered")),
    h(
      "ul",
      {},
      order.items.map((item) =>
        h("li", { dataset: { test: "guest-item" } }, h("span", { class: "grow" }, `${item.quantity} × ${item.name}`, item.modifiers.length ? h("span", { class: "mods" }, item.modifiers.join(", ")) : null), h("span", { class: "dish-state" }, item.sent ? DISH_STATE()[item.kitchenStatus] || t("tablet.in_the_kitchen") : t("tablet.with_the_waiter"))),
      ),
    ),
  );
}

// Redrawn on its own when the table's order changes, so a guest typing a note keeps the focus.
export function orderedSlot() {
  const slot = h("div", {});
  return (table) => clear(slot, orderedList(table));
}
