// The tablet's menu: the categories as tabs and the chosen one's dishes with their photos. A tap
// on a dish adds it to the guests' order, through its dialog when it offers a choice.
import { h } from "../../lib/dom.js";
import { linePrice } from "../../lib/menu_price.js";
import { sameDish } from "../../lib/order_lines.js";
import { lineDialog, offersChoices, plainLine } from "../../components/line_dialog.js";
import { productCard } from "../menu.js";
import { t } from "../../lib/i18n.js";

// `guests` is the tablet's shared state (see tablet.js); a tab or a dish redraws through it.
export function menuPane(guests) {
  const { menu } = guests;
  if (!menu) return h("section", { class: "tablet-menu" }, h("p", { class: "muted" }, t("common.loading_the_menu")));
  const categories = [...menu.categories].sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
  if (!categories.some((c) => c.id === guests.categoryId)) guests.categoryId = categories.length ? categories[0].id : null;
  const shown = menu.products.filter((p) => p.categoryId === guests.categoryId).sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
  return h(
    "section",
    { class: "tablet-menu" },
    h("div", { class: "tabs", role: "tablist" }, categories.map((c) => h("button", { role: "tab", "aria-selected": String(c.id === guests.categoryId), dataset: { categoryId: c.id }, onclick: () => { guests.categoryId = c.id; guests.render(); } }, c.name))),
    shown.length ? h("div", { class: "products", dataset: { test: "guest-products" } }, shown.map((p) => productCard(guests.api, p, { onPick: (product) => pick(guests, product) }))) : h("p", { class: "empty" }, t("tablet.nothing_here_right_now")),
  );
}

// A second tap on the same dish, picks alike, adds to its line.
async function pick(guests, product) {
  let line = plainLine(product);
  if (offersChoices(product)) {
    line = await lineDialog({ api: guests.api, product, price: async (l) => linePrice(product, l), addText: t("tablet.add_to_order") });
    if (!line) return;
  }
  const same = guests.cart.find((l) => sameDish(l, line));
  if (same) same.quantity += line.quantity;
  else guests.cart.push({ ...line });
  guests.notice.show(null);
  guests.render();
}
