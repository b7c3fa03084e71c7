// The product page editor: the product's fields, its sizes with their prices, the base recipe
// lines (an amount per size), the choice groups with their free counts and options, and what
// each size costs to make by the recipe costing. Saved as one page; the hub answers the page
// again with ids and costs, which the editor then shows. A saved product takes a photo, sent
// with a progress bar.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { formatMoney, parseMoney, moneyInput } from "../../lib/money.js";
import { formatPercent } from "../../lib/numbers.js";
import { parseQuantity, quantityInput, unitShort } from "../../lib/quantity.js";
import { upload } from "../../lib/transfer.js";
import { panel, cell, runForm, loading, LocalRefusal } from "./parts.js";
import { t } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

const money = (cents) => (cents === null || cents === undefined ? "" : moneyInput(cents));
const qty = (milli) => (milli ? quantityInput(milli) : "");

// The editable model of a page answered by the hub (or of a new product).
function modelOf(page, menu) {
  if (!page) {
    const rate = menu.taxRates.find((r) => r.isDefault);
    return { name: "", categoryId: (menu.categories[0] || {}).id || "", taxRateId: rate ? rate.id : "", sizes: [{ id: null, name: "", price: "" }], lines: [], groups: [] };
  }
  const prices = new Map(page.costing.map((c) => [c.sizeId, c.priceCents]));
  for (const s of page.product.sizes || []) prices.set(s.id, s.priceCents);
  const sizes = page.recipe.sizes.map((s) => ({ id: s.id, name: s.name, price: money(prices.get(s.id) ?? page.product.priceCents) }));
  // A product made without a page has no recipe sizes yet: its one price becomes the one size.
  if (!sizes.length) sizes.push({ id: null, name: "", price: money(page.product.priceCents) });
  return {
    // What the page does not show is sent back as it came, so a save never clears it.
    kept: { sku: page.product.sku ?? null, barcode: page.product.barcode ?? null, description: page.product.description ?? null, stationId: page.product.stationId ?? null, prepNotes: page.recipe.prepNotes ?? null },
    name: page.product.name,
    categoryId: page.product.categoryId,
    taxRateId: page.product.taxRateId || "",
    sizes,
    lines: page.recipe.lines.map((l) => ({ id: l.id, ingredientId: l.ingredientId, qtys: l.qtys.map(qty), removable: l.removable })),
    groups: page.recipe.groups.map((g) => ({
      id: g.id,
      name: g.name,
      min: String(g.minSelect),
      max: g.maxSelect === null || g.maxSelect === undefined ? "" : String(g.maxSelect),
      free: String(g.freeCount || 0),
      options: g.options.map((o) => ({ id: o.id, ingredientId: o.ingredientId || "", label: o.label || "", qtys: (o.qtys || []).map(qty), isDefault: o.isDefault, delta: money(o.priceDeltaCents) })),
    })),
  };
}

// The page as the hub takes it; every amount that cannot be read is collected as a field error.
function bodyOf(model) {
  const refused = new Map();
  const cents = (text, path, { allowEmpty = false } = {}) => {
    if (allowEmpty && !String(text).trim()) return 0;
    const negative = String(text).trim().startsWith("-");
    const value = parseMoney(String(text).replace(/^-/, ""));
    if (value === null) refused.set(path, "invalid");
    return value === null ? 0 : negative ? -value : value;
  };
  const amounts = (texts, path) =>
    model.sizes.map((_, i) => {
      const text = (texts[i] || "").trim();
      if (!text) return 0;
      const milli = parseQuantity(text);
      if (milli === null || milli < 0) refused.set(`${path}.qtys.${i}`, "invalid");
      return milli ?? 0;
    });
  const count = (text, path, { optional = false } = {}) => {
    if (optional && !String(text).trim()) return null;
    if (!/^\d{1,4}$/.test(String(text).trim())) refused.set(path, "invalid");
    return Number(text) || 0;
  };
  const body = {
    ...(model.kept || {}),
    name: model.name,
    categoryId: model.categoryId,
    taxRateId: model.taxRateId || null,
    sizes: model.sizes.map((s) => (s.id ? { id: s.id, name: s.name } : { name: s.name })),
    pricesCents: model.sizes.map((s, i) => cents(s.price, `pricesCents.${i}`)),
    lines: model.lines.map((l, i) => ({ ...(l.id ? { id: l.id } : {}), ingredientId: l.ingredientId, qtys: amounts(l.qtys, `lines.${i}`), removable: l.removable })),
    groups: model.groups.map((g, i) => ({
      ...(g.id ? { id: g.id } : {}),
      name: g.name,
      minSelect: count(g.min, `groups.${i}.minSelect`),
      maxSelect: count(g.max, `groups.${i}.maxSelect`, { optional: true }),
      freeCount: count(g.free, `groups.${i}.freeCount`),
      options: g.options.map((o, j) => ({
        ...(o.id ? { id: o.id } : {}),
        ...(o.ingredientId ? { ingredientId: o.ingredientId, qtys: amounts(o.qtys, `groups.${i}.options.${j}`) } : { label: o.label }),
        isDefault: o.isDefault,
        priceDeltaCents: cents(o.delta, `groups.${i}.options.${j}.priceDeltaCents`, { allowEmpty: true }),
      })),
    })),
  };
  if (refused.size) throw new LocalRefusal(refused);
  return body;
}

export function productEditor({ api, productId, onClose }) {
  const element = h("div", { class: "stack", dataset: { screen: "product-editor" } });
  let id = productId;
  let page = null;
  let menu = null;
  let ingredients = [];
  let model = null;
  const message = messageLine();
  const saved = messageLine("info");

  const bind = (input, object, key, { rerender = false } = {}) => {
    const read = () => (object[key] = input.type === "checkbox" ? input.checked : input.value);
    input.addEventListener(input.type === "checkbox" || input.tagName === "SELECT" ? "change" : "input", () => {
      read();
      if (rerender) render();
    });
    return input;
  };
  const text = (object, key, props = {}) => {
    const input = h("input", { autocomplete: "off", ...props });
    input.value = object[key] ?? "";
    return bind(input, object, key);
  };
  const check = (object, key) => bind(h("input", { type: "checkbox", checked: Boolean(object[key]) }), object, key);
  const ingredientPick = (object, allowNone) => {
    const select = h(
      "select",
      {},
      allowNone ? h("option", { value: "" }, t("product.label_only")) : h("option", { value: "" }, t("common.choose_an_ingredient")),
      ingredients.map((i) => h("option", { value: i.id, selected: i.id === object.ingredientId }, `${i.name} (${unitShort(i.baseUnit)})`)),
    );
    return bind(select, object, "ingredientId", { rerender: allowNone });
  };
  const unitOf = (ingredientId) => (ingredients.find((i) => i.id === ingredientId) || {}).baseUnit || "";
  const remove = (list, item) => h("button", { type: "button", class: "danger", "aria-label": t("common.remove"), onclick: () => { list.splice(list.indexOf(item), 1); render(); } }, "✕");
  // A size's amounts go with it, so every line keeps one amount per remaining size.
  const removeSize = (i) => {
    model.sizes.splice(i, 1);
    for (const l of model.lines) l.qtys.splice(i, 1);
    for (const g of model.groups) for (const o of g.options) o.qtys.splice(i, 1);
    render();
  };
  const columns = (n) => `grid-template-columns: 2fr repeat(${n}, 1fr) auto auto`;
  // A number field with its meaning over it, where a row of bare numbers would say nothing.
  const captioned = (caption, node) => h("label", { class: "stack tight captioned" }, h("span", { class: "muted caption" }, caption), node);
  // An amount of an ingredient, with its unit beside it ("120 g", "3 pza").
  const amount = (input, unit) => h("div", { class: "row tight amount" }, input, h("span", { class: "muted unit" }, unit ? unitShort(unit) : ""));

  const render = () => {
    const form = h("form", { class: "stack", novalidate: true });
    const sizeNames = model.sizes.map((s, i) => s.name || (model.sizes.length === 1 ? t("common.price") : t("product.size_n", { n: i + 1 })));
    // The amounts' columns: "Cantidad" on a one-size product, "Cantidad · Grande" for each size.
    const amountNames = model.sizes.map((s, i) => (model.sizes.length === 1 ? t("product.amount") : t("product.amount_of_size", { size: s.name || t("product.size_n", { n: i + 1 }) })));

    const sizes = h(
      "div",
      { class: "stack" },
      model.sizes.map((s, i) =>
        h(
          "div",
          { class: "cells", style: "grid-template-columns: 2fr 1fr auto", dataset: { test: "size-row" } },
          cell(text(s, "name", { placeholder: model.sizes.length === 1 ? t("product.one_size_no_name") : t("product.size_name") }), `sizes.${i}.name`, t("product.size_name")),
          cell(text(s, "price", { inputmode: "decimal", placeholder: formatMoney(0) }), `pricesCents.${i}`, t("common.price")),
          model.sizes.length > 1 ? h("button", { type: "button", class: "danger", "aria-label": t("product.remove_this_size"), onclick: () => removeSize(i) }, "✕") : h("span", {}),
        ),
      ),
      h("button", { type: "button", dataset: { test: "add-size" }, onclick: () => { model.sizes.push({ id: null, name: "", price: "" }); for (const l of model.lines) l.qtys.push(""); render(); } }, t("product.add_a_size")),
    );

    const head = h("div", { class: "cells muted", style: columns(model.sizes.length) }, h("span", {}, t("common.ingredient")), amountNames.map((n) => h("span", {}, n)), h("span", {}, t("product.removable")), h("span", {}));
    const lines = h(
      "div",
      { class: "stack" },
      model.lines.length ? head : h("p", { class: "muted" }, t("product.no_recipe")),
      model.lines.map((l, i) =>
        h(
          "div",
          { class: "cells", style: columns(model.sizes.length), dataset: { test: "line-row" } },
          cell(ingredientPick(l, false), `lines.${i}.ingredientId`, t("common.ingredient")),
          model.sizes.map((_, k) => amount(cell(text(l.qtys, k, { inputmode: "decimal", placeholder: unitShort(unitOf(l.ingredientId)) }), `lines.${i}.qtys.${k}`, amountNames[k]), unitOf(l.ingredientId))),
          h("label", { class: "check" }, check(l, "removable")),
          remove(model.lines, l),
        ),
      ),
      h("button", { type: "button", dataset: { test: "add-line" }, disabled: !ingredients.length, onclick: () => { model.lines.push({ id: null, ingredientId: "", qtys: model.sizes.map(() => ""), removable: false }); render(); } }, ingredients.length ? t("product.add_recipe_line") : t("product.ingredients_first")),
    );

    const groups = h(
      "div",
      { class: "stack" },
      model.groups.map((g, i) =>
        h(
          "div",
          { class: "sub", dataset: { test: "group" } },
          h(
            "div",
            { class: "cells", style: "grid-template-columns: 2fr 1fr 1fr 1fr auto" },
            captioned(t("product.group_name"), cell(text(g, "name", { placeholder: t("product.group_name_hint") }), `groups.${i}.name`, t("product.group_name"))),
            captioned(t("product.pick_at_least"), cell(text(g, "min", { inputmode: "numeric" }), `groups.${i}.minSelect`, t("product.pick_at_least"))),
            captioned(t("product.pick_at_most"), cell(text(g, "max", { inputmode: "numeric", placeholder: t("product.at_most_any") }), `groups.${i}.maxSelect`, t("product.pick_at_most"))),
            captioned(t("product.free_picks"), cell(text(g, "free", { inputmode: "numeric" }), `groups.${i}.freeCount`, t("product.free_picks"))),
            remove(model.groups, g),
          ),
          g.options.map((o, j) =>
            h(
              "div",
              { class: "cells", style: `grid-template-columns: 2fr 1.5fr repeat(${model.sizes.length}, 1fr) 1fr auto auto` },
              cell(ingredientPick(o, true), `groups.${i}.options.${j}.ingredientId`, t("common.ingredient")),
              o.ingredientId ? h("span", {}) : cell(text(o, "label", { placeholder: t("product.label") }), `groups.${i}.options.${j}.label`, t("product.label")),
              model.sizes.map((_, k) => (o.ingredientId ? captioned(amountNames[k], amount(cell(text(o.qtys, k, { inputmode: "decimal", placeholder: unitShort(unitOf(o.ingredientId)) }), `groups.${i}.options.${j}.qtys.${k}`, amountNames[k]), unitOf(o.ingredientId))) : h("span", {}))),
              captioned(t("product.price_change"), cell(text(o, "delta", { inputmode: "decimal", placeholder: t("product.price_change_hint") }), `groups.${i}.options.${j}.priceDeltaCents`, t("product.price_change"))),
              h("label", { class: "check" }, check(o, "isDefault"), t("common.default")),
              remove(g.options, o),
            ),
          ),
          h("button", { type: "button", dataset: { test: "add-option" }, onclick: () => { g.options.push({ id: null, ingredientId: "", label: "", qtys: model.sizes.map(() => ""), isDefault: false, delta: "" }); render(); } }, t("product.add_an_option")),
        ),
      ),
      h("button", { type: "button", dataset: { test: "add-group" }, onclick: () => { model.groups.push({ id: null, name: "", min: "0", max: "1", free: "0", options: [] }); render(); } }, t("product.add_choice_group")),
    );

    const category = bind(h("select", {}, menu.categories.map((c) => h("option", { value: c.id, selected: c.id === model.categoryId }, c.name))), model, "categoryId");
    const tax = bind(h("select", {}, h("option", { value: "" }, t("product.not_taxed")), menu.taxRates.map((r) => h("option", { value: r.id, selected: r.id === model.taxRateId }, `${r.name} (${formatPercent(r.rateBp)})`))), model, "taxRateId");
    const submit = h("button", { class: "primary", type: "submit", dataset: { test: "save-product" } }, t("common.save"));
    form.append(
      h("div", { class: "grid2" }, field(t("common.name"), text(model, "name", { maxlength: "60", dataset: { test: "product-name" } }), "name"), field(t("common.category"), category, "categoryId")),
      field(t("common.tax"), tax, "taxRateId"),
      h("h3", {}, t("product.sizes_and_prices")),
      sizes,
      h("h3", {}, t("product.recipe")),
      lines,
      h("h3", {}, t("product.choice_groups")),
      groups,
      message,
      saved,
      h("div", { class: "row" }, submit, h("button", { type: "button", dataset: { test: "back-to-menu" }, onclick: onClose }, t("product.back_to_menu"))),
    );
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      saved.show(null);
      const answer = await runForm(form, message, () => {
        const body = bodyOf(model);
        return id ? api.put(paths.productPage(id), body, { label: t("product.saving_the_product"), button: submit }) : api.post(paths.newProductPage, body, { label: t("product.saving_the_product"), button: submit });
      });
      if (!answer) return;
      page = answer;
      id = page.product.id;
      model = modelOf(page, menu);
      render();
      saved.show(t("product.saved"));
    });

    clear(
      element,
      h("h1", {}, id ? page.product.name : t("common.new_product")),
      panel(t("common.product"), form),
      page ? costingPanel(page) : null,
      page ? photoPanel(api, page, (product) => (page.product = product)) : null,
    );
  };

  loading(element, async () => {
    [menu, ingredients, page] = await Promise.all([
      api.get(paths.menu, { label: t("common.loading_the_menu") }),
      api.get(paths.ingredients, { label: t("product.loading_the_ingredients") }).then((list) => list.filter((i) => !i.archived)),
      id ? api.get(paths.productPage(id), { label: t("product.loading_the_product") }) : null,
    ]);
    model = modelOf(page, menu);
    render();
  });
  return element;
}

// What each size costs to make, by the recipe and the ingredients' current costs.
function costingPanel(page) {
  if (!page.tracksInventory) return panel(t("common.cost"), h("p", { class: "muted" }, t("product.cost_unknown")));
  return panel(
    t("product.cost_per_size"),
    h(
      "div",
      { class: "costing", dataset: { test: "costing" } },
      page.costing.map((c) =>
        h(
          "div",
          { class: "cost", dataset: { test: "cost", sizeId: c.sizeId } },
          h("span", { class: "muted" }, c.name || t("common.cost")),
          h("strong", { dataset: { test: "cost-cents", cents: String(c.costCents) } }, formatMoney(c.costCents)),
          h("span", {}, t("product.costing", { price: formatMoney(c.priceCents), cost: c.foodCostBp === null || c.foodCostBp === undefined ? "—" : (c.foodCostBp / 100).toFixed(1) + "%", margin: formatMoney(c.marginCents) })),
        ),
      ),
    ),
  );
}

function photoPanel(api, page, onProduct) {
  const message = messageLine();
  const progress = h("progress", { max: "1", value: "0", hidden: true, dataset: { test: "photo-progress" } });
  const preview = h("div", { class: "photo-preview" });
  const paint = (product) => {
    if (!product.photoUrl) return clear(preview, h("p", { class: "muted" }, t("product.no_photo")));
    api.photo(product.photoUrl).then(
      (url) => clear(preview, h("img", { src: url, alt: product.name, class: "photo", dataset: { test: "photo" } })),
      () => clear(preview, h("p", { class: "muted" }, t("product.photo_unreadable"))),
    );
  };
  const file = h("input", { type: "file", accept: "image/jpeg,image/png,image/webp", dataset: { test: "photo-file" } });
  file.addEventListener("change", async () => {
    const chosen = file.files[0];
    if (!chosen) return;
    message.show(null);
    progress.hidden = false;
    progress.value = 0;
    try {
      const product = await upload(api, paths.productPhoto(page.product.id), chosen, (fraction) => (progress.value = fraction));
      onProduct(product);
      paint(product);
    } catch (error) {
      message.show(error.status === 413 ? t("product.photo_too_large") : error.message);
    } finally {
      file.value = "";
    }
  });
  paint(page.product);
  return panel(t("product.photo"), preview, field(t("product.photo_choose"), file, "photo"), progress, message);
}
