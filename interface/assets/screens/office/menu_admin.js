// The menu's upkeep: categories, tax rates (the owner's) with the default, and the products
// with archive, duplicate and the product page editor.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { formatMoney } from "../../lib/money.js";
import { panel, dataTable, runForm, loading, LocalRefusal, archiveButton } from "./parts.js";
import { productEditor } from "./product_editor.js";
import { t } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

export function menuSection({ api, can }) {
  const element = h("div", { class: "stack" });
  let editing = false;
  let filter = "";

  const load = async () => {
    const menu = await api.get(paths.menu, { label: t("common.loading_the_menu") });
    editing = false;
    clear(element, categoriesPanel(api, menu, load), can("manage_settings") ? taxPanel(api, menu, load) : null, productsPanel(menu));
  };

  const edit = (productId) => {
    editing = true;
    clear(element, productEditor({ api, productId, onClose: () => loading(element, load) }));
  };

  const productsPanel = (menu) => {
    const names = new Map(menu.categories.map((c) => [c.id, c.name]));
    const pick = h("select", { "aria-label": t("common.category"), dataset: { test: "product-filter" } }, h("option", { value: "" }, t("menu.all_categories")), menu.categories.map((c) => h("option", { value: c.id, selected: c.id === filter }, c.name)));
    const body = h("div", {});
    const message = messageLine();
    const paint = () => {
      const products = menu.products.filter((p) => !filter || p.categoryId === filter).sort((a, b) => a.name.localeCompare(b.name));
      clear(
        body,
        dataTable(
          [{ title: t("common.product") }, { title: t("common.category") }, { title: t("common.price"), num: true }, { title: t("menu.on_sale") }, { title: "" }],
          products.map((p) => [
            p.name,
            names.get(p.categoryId) || "—",
            p.sizes && p.sizes.length > 1 ? p.sizes.map((s) => `${s.name} ${formatMoney(s.priceCents)}`).join(" · ") : formatMoney(p.priceCents),
            h("button", {
              dataset: { test: "toggle-available" },
              "aria-pressed": String(p.available),
              onclick: async (event) => {
                try {
                  await api.patch(paths.product(p.id), { available: !p.available }, { label: t("common.saving"), button: event.currentTarget });
                  await load();
                } catch (error) {
                  message.show(error.message);
                }
              },
            }, p.available ? t("menu.on_sale") : t("common.sold_out")),
            h(
              "div",
              { class: "row" },
              h("button", { dataset: { test: "edit-product" }, onclick: () => edit(p.id) }, t("common.edit")),
              h("button", {
                onclick: async (event) => {
                  try {
                    const copy = await api.post(paths.productDuplicate(p.id), undefined, { label: t("menu.copying"), button: event.currentTarget });
                    edit(copy.product.id);
                  } catch (error) {
                    message.show(error.message);
                  }
                },
              }, t("menu.duplicate")),
              archiveButton(api, { path: paths.product(p.id), ask: { name: p.name }, done: load, message }),
            ),
          ]),
          { empty: t("menu.no_products_yet"), rowProps: (i) => ({ dataset: { productId: products[i].id, test: "product-row" } }), test: "products" },
        ),
      );
    };
    pick.addEventListener("change", () => {
      filter = pick.value;
      paint();
    });
    paint();
    return panel(t("menu.products"), h("div", { class: "inline" }, pick, h("button", { class: "primary", dataset: { test: "new-product" }, disabled: !menu.categories.length, onclick: () => edit(null) }, t("common.new_product"))), message, body);
  };

  loading(element, load);
  return { element, reload: () => (editing ? undefined : loading(element, load)) };
}

function categoriesPanel(api, menu, reload) {
  const message = messageLine();
  const name = h("input", { autocomplete: "off", maxlength: "40", dataset: { test: "category-name" } });
  const color = h("input", { type: "color", value: "#e8452c" });
  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "add-category" } }, t("menu.add_category"));
  const form = h("form", { class: "inline", novalidate: true }, field(t("menu.new_category"), name, "name"), field(t("menu.colour"), color, "color"), submit);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const done = await runForm(form, message, () => api.post(paths.categories, { name: name.value, color: color.value }, { label: t("menu.adding_the_category"), button: submit }));
    if (done) await reload();
  });
  const counts = new Map();
  for (const p of menu.products) counts.set(p.categoryId, (counts.get(p.categoryId) || 0) + 1);
  const categories = [...menu.categories].sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
  return panel(
    t("menu.categories"),
    dataTable(
      [{ title: t("common.category") }, { title: t("menu.products"), num: true }, { title: "" }],
      categories.map((c) => [
        categoryEditor(api, c, message, reload),
        String(counts.get(c.id) || 0),
        archiveButton(api, { path: paths.category(c.id), ask: { name: c.name }, done: reload, message }),
      ]),
      { empty: t("common.no_categories_yet"), test: "categories" },
    ),
    form,
    message,
  );
}

// A category's name and colour, changed in place.
function categoryEditor(api, category, message, reload) {
  const name = h("input", { value: category.name, maxlength: "40", "aria-label": t("menu.category_name") });
  const color = h("input", { type: "color", value: /^#[0-9a-f]{6}$/i.test(category.color || "") ? category.color : "#888888", "aria-label": t("menu.colour") });
  const save = h("button", {
    onclick: async () => {
      try {
        await api.patch(paths.category(category.id), { name: name.value, color: color.value }, { label: t("common.saving"), button: save });
        await reload();
      } catch (error) {
        message.show(error.message);
      }
    },
  }, t("common.save"));
  return h("div", { class: "row" }, color, name, save);
}

// "16" -> 1600, "8.5" -> 850; null when it is no percentage with at most two decimals.
export function percentToBp(text) {
  const match = /^(\d{1,3})(?:[.,](\d{0,2}))?$/.exec(String(text).trim());
  return match ? Number(match[1]) * 100 + Number((match[2] || "").padEnd(2, "0")) : null;
}

function taxPanel(api, menu, reload) {
  const message = messageLine();
  const name = h("input", { autocomplete: "off", maxlength: "40" });
  const rate = h("input", { inputmode: "decimal", autocomplete: "off", placeholder: "%" });
  const isDefault = h("input", { type: "checkbox" });
  const submit = h("button", { class: "primary", type: "submit" }, t("menu.add_rate"));
  const form = h("form", { class: "inline", novalidate: true }, field(t("common.name"), name, "name"), field(t("menu.rate_percent"), rate, "rateBp"), h("label", { class: "check" }, isDefault, t("common.default")), submit);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const done = await runForm(form, message, () => {
      const bp = percentToBp(rate.value);
      if (bp === null) throw new LocalRefusal(new Map([["rateBp", "invalid"]]));
      return api.post(paths.taxRates, { name: name.value, rateBp: bp, isDefault: isDefault.checked }, { label: t("menu.adding_the_rate"), button: submit });
    });
    if (done) await reload();
  });
  const act = (run) => async (event) => {
    try {
      await run(event.currentTarget);
      await reload();
    } catch (error) {
      message.show(error.message);
    }
  };
  return panel(
    t("menu.tax_rates"),
    dataTable(
      [{ title: t("menu.rate") }, { title: "%", num: true }, { title: t("common.default") }, { title: "" }],
      menu.taxRates.map((rate) => [
        rate.name,
        (rate.rateBp / 100).toString(),
        rate.isDefault ? t("common.default") : h("button", { onclick: act((button) => api.patch(paths.taxRate(rate.id), { isDefault: true }, { button })) }, t("menu.make_default")),
        archiveButton(api, { path: paths.taxRate(rate.id), done: reload, message }),
      ]),
      { test: "tax-rates" },
    ),
    form,
    message,
  );
}
