// The register's menu: categories down the side, the chosen category's products with their
// photos and prices. Photos come through the API with the token and are shown as blob: URLs.
import { h, clear, showLoadFailure } from "../lib/dom.js";
import { formatMoney } from "../lib/money.js";
import { t } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";
import { nameMatches } from "../lib/search.js";

// Categories and products in the menu's order: by `sort`, then by name.
const bySort = (a, b) => a.sort - b.sort || a.name.localeCompare(b.name);
export const sortedCategories = (menu) => [...menu.categories].sort(bySort);

// The products a search finds (case and accents aside) in every category, or else those of `categoryId`.
export function shownProducts(menu, categoryId, query) {
  return menu.products.filter((p) => (query ? nameMatches(p.name, query) : p.categoryId === categoryId)).sort(bySort);
}

export function menuPage({ api }) {
  const page = h("div", { class: "stack", dataset: { screen: "menu" } });
  const search = h("input", { type: "search", placeholder: t("common.search_the_menu"), "aria-label": t("common.search_the_menu") });
  let menu = null;
  let categoryId = null;

  const render = () => {
    const categories = sortedCategories(menu);
    if (!categories.length) return clear(page, h("h1", {}, t("common.menu")), h("p", { class: "empty" }, t("common.menu_empty")));
    if (!categories.some((c) => c.id === categoryId)) categoryId = categories[0].id;
    const query = search.value.trim();
    const products = shownProducts(menu, categoryId, query);
    const list = h(
      "div",
      { class: "categories", role: "tablist" },
      categories.map((c) =>
        h(
          "button",
          { role: "tab", style: `--swatch: ${c.color || "transparent"}`, "aria-selected": String(!query && c.id === categoryId), dataset: { categoryId: c.id }, onclick: () => { search.value = ""; categoryId = c.id; render(); } },
          c.name,
        ),
      ),
    );
    clear(
      page,
      search,
      h("div", { class: "menu-layout" }, list, products.length ? h("div", { class: "products" }, products.map((p) => productCard(api, p))) : h("p", { class: "empty" }, t("common.nothing_here"))),
    );
  };
  search.addEventListener("input", () => menu && render());

  const load = async () => {
    try {
      menu = await api.get(paths.menu, { label: t("common.loading_the_menu") });
      render();
    } catch (error) {
      showLoadFailure(page, error, load);
    }
  };
  load();
  return { element: page, reload: load, topics: ["menu"] };
}

// Whether a product can be ordered now: on sale, and each choice it must be given (a group's
// minimum) still has that many options left that are not sold out.
export function orderable(product) {
  if (!product.available) return false;
  return (product.choiceGroups || []).every((g) => g.options.filter((o) => o.available).length >= (g.minSelect || 0));
}

// A product's card; with `onPick` a tap hands the product over (the order screen). One that
// cannot be ordered shows as sold out and takes no tap.
export function productCard(api, product, { onPick = null } = {}) {
  const available = orderable(product);
  const price = product.sizes && product.sizes.length > 1 ? t("menu.from_price", { price: formatMoney(Math.min(...product.sizes.map((s) => s.priceCents))) }) : formatMoney(product.priceCents);
  const photo = h("div", { class: "photo none", "aria-hidden": "true" }, product.name.slice(0, 1));
  if (product.photoUrl) {
    // Loaded once the card is near the screen, so a long menu does not fetch every photo at once.
    whenVisible(photo, () => api.photo(product.photoUrl).then(
      (url) => photo.replaceWith(h("img", { class: "photo", src: url, alt: "" })),
      () => {}, // the initial stands in for a photo that cannot be read
    ));
  }
  return h(
    "button",
    { class: available ? "product" : "product unavailable", dataset: { productId: product.id, test: "product" }, disabled: !available, onclick: onPick ? () => onPick(product) : null },
    photo,
    h("span", { class: "body" }, h("span", {}, product.name), h("span", { class: "price" }, available ? price : t("common.sold_out"))),
  );
}

const watchers = new WeakMap();
let observer = null;
function whenVisible(el, run) {
  if (!("IntersectionObserver" in window)) return run();
  observer =
    observer ||
    new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer.unobserve(entry.target);
        const start = watchers.get(entry.target);
        watchers.delete(entry.target);
        if (start) start();
      }
    }, { rootMargin: "200px" });
  watchers.set(el, run);
  observer.observe(el);
}
