// The order screen's menu side: the search, the category tabs and the products of the one
// chosen (or those the search finds), each tap handed to `pick(product)` while the order is open,
// with `quick` (the bar of the last line's changes) between the tabs and the products.
// Also the menu kept for the frame's life, so the next order opens without fetching it again.
import { h, clear } from "../../lib/dom.js";
import { productCard, sortedCategories, shownProducts } from "../menu.js";
import { isOpen } from "./ticket.js";
import { t } from "../../lib/i18n.js";

export function menuSide({ api, ticket, pick, quick = null }) {
  const search = h("input", { type: "search", placeholder: t("common.search_the_menu"), "aria-label": t("common.search_the_menu"), dataset: { test: "order-search" } });
  const element = h("section", { class: "order-menu" });
  let categoryId = null;

  const render = () => {
    const { menu } = ticket;
    if (!menu) return clear(element, h("p", { class: "muted" }, t("common.loading_the_menu")));
    const categories = sortedCategories(menu);
    if (!categories.length) return clear(element, h("p", { class: "empty" }, t("common.menu_empty")));
    if (!categories.some((c) => c.id === categoryId)) categoryId = categories[0].id;
    const query = search.value.trim();
    const shown = shownProducts(menu, categoryId, query);
    const tabs = h(
      "div",
      { class: "tabs", role: "tablist" },
      categories.map((c) =>
        h("button", { role: "tab", style: `--swatch: ${c.color || "transparent"}`, class: "swatch", "aria-selected": String(!query && c.id === categoryId), dataset: { categoryId: c.id }, onclick: () => { search.value = ""; categoryId = c.id; render(); } }, c.name),
      ),
    );
    clear(
      element,
      search,
      tabs,
      quick,
      shown.length
        ? h("div", { class: "products", dataset: { test: "order-products" } }, shown.map((p) => productCard(api, p, { onPick: isOpen(ticket) ? pick : null })))
        : h("p", { class: "empty" }, t("common.nothing_here")),
    );
  };
  search.addEventListener("input", () => ticket.menu && render());
  // Enter adds the first dish found, so a search is rung up without leaving the keyboard.
  search.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || !ticket.menu || !search.value.trim()) return;
    event.preventDefault();
    const first = element.querySelector('[data-test="product"]:not(:disabled)');
    if (first) first.click();
  });

  return { element, render };
}

// The menu is kept in the frame's `state` for its life and dropped when the hub says it changed
// (or asks for a resync). `watch()` follows the frame's current stream; `kept()` answers the
// menu kept for it, or null; `unchanged(menu)` whether `menu` is still the one kept; `keep(menu)`
// keeps one just fetched.
export function keptMenu(state) {
  const watched = () => Boolean(state.stream) && state.menuStream === state.stream;
  return {
    watch() {
      const stream = state.stream;
      if (!stream || state.menuStream === stream) return;
      state.menuStream = stream;
      state.menu = null;
      stream.onEvent((event) => {
        if (event.topic === "menu") state.menu = null;
      });
      stream.onResync(() => (state.menu = null));
    },
    kept: () => (watched() ? state.menu : null),
    unchanged: (menu) => watched() && state.menu === menu,
    keep(menu) {
      if (watched()) state.menu = menu;
    },
  };
}
