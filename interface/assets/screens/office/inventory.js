// Inventory: the ingredients and their categories, deliveries (with the weighted cost they
// leave), counts, waste, the stock ledger page by page, the low-stock settings, and the
// products that ran out and went off sale.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { parseQuantity, formatQuantity, formatUnitCost, quantityInput, unitShort } from "../../lib/quantity.js";
import { panel, dataTable, runForm, loading, LocalRefusal, when, holdWhenUsed, liveSection, archiveButton, pageAfter } from "./parts.js";
import { linesPanel, purchaseKind, countKind, wasteKind } from "./stock_forms.js";
import { t, wordsWhenDrawn } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

const REASONS = wordsWhenDrawn(() => ({ sale: t("stock.sale"), void_return: t("stock.void_returned"), waste: t("common.waste"), purchase: t("stock.purchase"), adjustment: t("stock.adjustment"), count: t("stock.count") }));
const POLICIES = wordsWhenDrawn(() => ({ "": t("stock.as_the_restaurant"), allow_negative: t("stock.allow_negative"), warn: t("stock.warn"), block: t("stock.block") }));
const PAGE = 20;

export function inventorySection({ api, can }) {
  const element = h("div", { class: "stack" });
  const notice = messageLine("info");
  notice.dataset.test = "inventory-notice";

  const read = async () => {
    const [ingredients, categories, menu] = await Promise.all([
      api.get(paths.ingredients, { label: t("common.loading_the_stock") }),
      api.get(paths.ingredientCategories, { label: t("common.loading_the_stock") }),
      api.get(paths.menu, { label: t("common.loading_the_menu") }),
    ]);
    const settings = can("manage_settings") ? await api.get(paths.inventorySettings, { label: t("stock.loading_the_settings") }) : null;
    return { ingredients, categories, menu, settings };
  };
  const draw = ({ ingredients, categories, menu, settings }) => [
    notice,
    holdWhenUsed(ingredientsPanel(api, ingredients, categories, reload)),
    holdWhenUsed(linesPanel(api, ingredients, purchaseKind(notice), reload)),
    holdWhenUsed(linesPanel(api, ingredients, countKind(notice), reload)),
    holdWhenUsed(linesPanel(api, ingredients, wasteKind(notice), reload)),
    soldOutPanel(menu),
    holdWhenUsed(movementsPanel(api, ingredients)),
    holdWhenUsed(categoriesPanel(api, categories, reload)),
    settings ? holdWhenUsed(settingsPanel(api, settings, reload)) : null,
  ];
  // Stock moves on every register's sale and on other devices' deliveries and counts; the lists
  // follow those events (and the menu's, for the products off sale).
  const { reload, refresh } = liveSection(element, read, draw);
  reload();
  return { element, reload, refresh, topics: ["inventory", "menu"] };
}

function ingredientsPanel(api, ingredients, categories, reload) {
  const message = messageLine();
  const names = new Map(categories.map((c) => [c.id, c.name]));
  const inputs = {
    name: h("input", { autocomplete: "off", maxlength: "60", dataset: { test: "ingredient-name" } }),
    categoryId: h("select", {}, h("option", { value: "" }, t("stock.no_category")), categories.map((c) => h("option", { value: c.id }, c.name))),
    baseUnit: h("select", { dataset: { test: "ingredient-unit" } }, h("option", { value: "g" }, t("unit.grams")), h("option", { value: "ml" }, t("unit.millilitres")), h("option", { value: "pc" }, t("unit.pieces"))),
    lowStock: h("input", { inputmode: "decimal", autocomplete: "off", placeholder: t("stock.none_placeholder") }),
    stockPolicy: h("select", {}, Object.entries(POLICIES()).map(([v, label]) => h("option", { value: v }, label))),
  };
  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "add-ingredient" } }, t("stock.add_ingredient"));
  const form = h(
    "form",
    { class: "inline", novalidate: true },
    field(t("stock.new_ingredient"), inputs.name, "name"),
    field(t("common.category"), inputs.categoryId, "categoryId"),
    field(t("stock.counted_in"), inputs.baseUnit, "baseUnit"),
    field(t("common.low_at"), inputs.lowStock, "lowStockMilli"),
    field(t("stock.when_short"), inputs.stockPolicy, "stockPolicy"),
    submit,
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const done = await runForm(form, message, () => {
      const low = inputs.lowStock.value.trim() ? parseQuantity(inputs.lowStock.value) : null;
      if (low === null && inputs.lowStock.value.trim()) throw new LocalRefusal(new Map([["lowStockMilli", "invalid"]]));
      return api.post(
        paths.ingredients,
        { name: inputs.name.value, categoryId: inputs.categoryId.value || null, baseUnit: inputs.baseUnit.value, lowStockMilli: low, stockPolicy: inputs.stockPolicy.value || null },
        { label: t("stock.adding_the_ingredient"), button: submit },
      );
    });
    if (done) await reload();
  });

  // The low-stock level is edited in place: the one setting people change week to week.
  const lowEditor = (ingredient) => {
    const input = h("input", { inputmode: "decimal", value: ingredient.lowStockMilli === null || ingredient.lowStockMilli === undefined ? "" : quantityInput(ingredient.lowStockMilli), placeholder: t("stock.none_placeholder"), "aria-label": t("stock.low_level_of", { name: ingredient.name }), size: "6" });
    const save = h("button", {
      onclick: async () => {
        const milli = input.value.trim() ? parseQuantity(input.value) : null;
        if (milli === null && input.value.trim()) return message.show(t("stock.low_level_hint"));
        try {
          await api.patch(paths.ingredient(ingredient.id), { lowStockMilli: milli }, { label: t("common.saving"), button: save });
          await reload();
        } catch (error) {
          message.show(error.message);
        }
      },
    }, t("stock.set"));
    return h("div", { class: "row" }, input, save);
  };
  // The rest of an ingredient's settings, in a form under the list.
  const editor = h("div", {});
  const edit = (ingredient) => {
    const formMessage = messageLine();
    const tri = (value) => (value === true ? "yes" : value === false ? "no" : "");
    const fields = {
      name: h("input", { value: ingredient.name, autocomplete: "off", maxlength: "60" }),
      categoryId: h("select", {}, h("option", { value: "" }, t("stock.no_category")), categories.map((c) => h("option", { value: c.id, selected: c.id === ingredient.categoryId }, c.name))),
      purchaseUnit: h("input", { value: ingredient.purchaseUnit || "", placeholder: t("stock.purchase_unit_hint"), autocomplete: "off" }),
      purchaseFactor: h("input", { inputmode: "decimal", value: ingredient.purchaseFactorMilli ? quantityInput(ingredient.purchaseFactorMilli) : "", placeholder: t("stock.in_one", { unit: unitShort(ingredient.baseUnit) }) }),
      auto86: h("select", {}, [["", t("stock.as_the_restaurant")], ["yes", t("common.yes")], ["no", t("stock.no")]].map(([v, label]) => h("option", { value: v, selected: tri(ingredient.auto86) === v }, label))),
      stockPolicy: h("select", {}, Object.entries(POLICIES()).map(([v, label]) => h("option", { value: v, selected: (ingredient.stockPolicy || "") === v }, label))),
    };
    const submit = h("button", { class: "primary", type: "submit", dataset: { test: "save-ingredient" } }, t("common.save"));
    const form = h(
      "form",
      { class: "stack", novalidate: true, dataset: { form: "ingredient" } },
      h("h3", {}, t("common.change_name", { name: ingredient.name })),
      h("div", { class: "inline" }, field(t("common.name"), fields.name, "name"), field(t("common.category"), fields.categoryId, "categoryId"), field(t("stock.bought_by"), fields.purchaseUnit, "purchaseUnit"), field(t("stock.holding", { unit: unitShort(ingredient.baseUnit) }), fields.purchaseFactor, "purchaseFactorMilli")),
      h("div", { class: "inline" }, field(t("stock.off_sale_when_out"), fields.auto86, "auto86"), field(t("stock.when_short"), fields.stockPolicy, "stockPolicy")),
      formMessage,
      h("div", { class: "row" }, submit, h("button", { type: "button", onclick: () => clear(editor) }, t("common.cancel"))),
    );
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const done = await runForm(form, formMessage, () => {
        const factor = fields.purchaseFactor.value.trim() ? parseQuantity(fields.purchaseFactor.value) : null;
        if (factor === null && fields.purchaseFactor.value.trim()) throw new LocalRefusal(new Map([["purchaseFactorMilli", "invalid"]]));
        const body = {
          name: fields.name.value,
          categoryId: fields.categoryId.value || null,
          purchaseUnit: fields.purchaseUnit.value.trim() || null,
          purchaseFactorMilli: factor,
          auto86: fields.auto86.value === "" ? null : fields.auto86.value === "yes",
          stockPolicy: fields.stockPolicy.value || null,
        };
        return api.patch(paths.ingredient(ingredient.id), body, { label: t("common.saving"), button: submit });
      });
      if (done) await reload();
    });
    clear(editor, form);
    // An open editor holds the panel against live redraws, typed in or not.
    editor.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const archive = (ingredient) => archiveButton(api, { path: paths.ingredient(ingredient.id), ask: { name: ingredient.name }, done: reload, message });
  const sorted = [...ingredients].sort((a, b) => a.name.localeCompare(b.name));
  return panel(
    t("common.ingredients"),
    dataTable(
      [{ title: t("common.ingredient") }, { title: t("common.category") }, { title: t("common.on_hand"), num: true }, { title: t("stock.cost_weighted"), num: true }, { title: t("common.low_at") }, { title: t("stock.when_short") }, { title: "" }],
      sorted.map((i) => [
        i.name,
        names.get(i.categoryId) || "—",
        h("span", { dataset: { test: "on-hand", milli: String(i.onHandMilli) } }, formatQuantity(i.onHandMilli, i.baseUnit)),
        h("span", { dataset: { test: "unit-cost", microcents: String(i.costMicrocents) } }, formatUnitCost(i.costMicrocents, i.baseUnit)),
        lowEditor(i),
        POLICIES()[i.stockPolicy || ""],
        h("div", { class: "row" }, h("button", { dataset: { test: "edit-ingredient" }, onclick: () => edit(i) }, t("common.edit")), archive(i)),
      ]),
      {
        empty: t("stock.no_ingredients_yet"),
        test: "ingredients",
        rowProps: (k) => ({ class: sorted[k].lowStockMilli !== null && sorted[k].lowStockMilli !== undefined && sorted[k].onHandMilli <= sorted[k].lowStockMilli ? "low" : null, dataset: { ingredientId: sorted[k].id } }),
      },
    ),
    editor,
    form,
    message,
  );
}

function soldOutPanel(menu) {
  const off = menu.products.filter((p) => !p.available);
  return panel(
    t("stock.off_sale"),
    off.length ? h("p", { class: "muted" }, t("stock.off_sale_about")) : null,
    dataTable([{ title: t("common.product") }, { title: t("stock.uses_stock") }], off.map((p) => [p.name, p.tracksInventory ? t("common.yes") : t("stock.no")]), { empty: t("stock.all_on_sale"), test: "sold-out" }),
  );
}

// The stock ledger, newest first, a page at a time: the next page starts after the last row
// shown (its time and id), so rows written meanwhile never shift the pages.
function movementsPanel(api, ingredients) {
  const body = h("div", {});
  const pick = h("select", { "aria-label": t("common.ingredient") }, h("option", { value: "" }, t("stock.all_ingredients")), ingredients.map((i) => h("option", { value: i.id }, i.name)));
  let pages = [null]; // the bound each page starts after
  let index = 0;
  const show = async () => {
    const bound = pages[index];
    const rows = await api.get(paths.movements({ limit: PAGE, ...(pick.value ? { ingredientId: pick.value } : {}), ...pageAfter(bound) }), { label: t("stock.loading_the_movements") });
    pages = pages.slice(0, index + 1);
    if (rows.length === PAGE) pages.push(rows[rows.length - 1]);
    clear(
      body,
      dataTable(
        [{ title: t("common.when") }, { title: t("common.ingredient") }, { title: t("stock.change"), num: true }, { title: t("common.why") }, { title: t("stock.unit_cost"), num: true }, { title: t("common.who") }, { title: t("stock.note") }],
        rows.map((m) => [when(m.createdAt), m.ingredientName, formatQuantity(m.deltaMilli, m.baseUnit), REASONS()[m.reason] || m.reason, formatUnitCost(m.unitCostMicrocents, m.baseUnit), m.staffName || "—", m.note || ""]),
        { empty: t("stock.no_movements"), test: "movements" },
      ),
      h(
        "div",
        { class: "pager" },
        h("button", { disabled: index === 0, onclick: () => { index--; loading(body, show); } }, t("common.newer")),
        h("span", { class: "muted" }, t("common.page_n", { n: index + 1 })),
        h("button", { disabled: pages.length <= index + 1, onclick: () => { index++; held(); loading(body, show); } }, t("common.older")),
      ),
    );
  };
  pick.addEventListener("change", () => {
    pages = [null];
    index = 0;
    loading(body, show);
  });
  loading(body, show);
  const node = panel(t("stock.movements"), pick, body);
  // Someone reading an older page keeps it: a live redraw would send them back to the first.
  const held = () => (node.dataset.held = "true");
  return node;
}

function categoriesPanel(api, categories, reload) {
  const message = messageLine();
  const name = h("input", { autocomplete: "off" });
  const submit = h("button", { class: "primary", type: "submit" }, t("common.add"));
  const form = h("form", { class: "inline", novalidate: true }, field(t("stock.new_ingredient_category"), name, "name"), submit);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const done = await runForm(form, message, () => api.post(paths.ingredientCategories, { name: name.value }, { button: submit }));
    if (done) await reload();
  });
  return panel(
    t("stock.ingredient_categories"),
    dataTable(
      [{ title: t("common.category") }, { title: "" }],
      categories.map((c) => [
        c.name,
        archiveButton(api, { path: paths.ingredientCategory(c.id), done: reload, message }),
      ]),
      { empty: t("common.no_categories_yet") },
    ),
    form,
    message,
  );
}

// The restaurant-wide rules (the owner's): tracking on, when stock is taken, what a short sale
// does, taking products off sale by themselves, and the low-stock alerts.
function settingsPanel(api, settings, reload) {
  const message = messageLine();
  const inputs = {
    enabled: h("input", { type: "checkbox", checked: settings.enabled }),
    deductOn: h("select", {}, [["sent", t("stock.on_send")], ["paid", t("stock.when_paid")]].map(([v, label]) => h("option", { value: v, selected: settings.deductOn === v }, label))),
    stockPolicy: h("select", {}, Object.entries(POLICIES()).slice(1).map(([v, label]) => h("option", { value: v, selected: settings.stockPolicy === v }, label))),
    auto86: h("input", { type: "checkbox", checked: settings.auto86 }),
    lowStockAlerts: h("input", { type: "checkbox", checked: settings.lowStockAlerts }),
  };
  const submit = h("button", { class: "primary", type: "submit" }, t("stock.save_settings"));
  const form = h(
    "form",
    { class: "stack", novalidate: true },
    h("label", { class: "check" }, inputs.enabled, t("stock.track_stock")),
    field(t("stock.take_stock"), inputs.deductOn, "deductOn"),
    field(t("stock.when_short_title"), inputs.stockPolicy, "stockPolicy"),
    h("label", { class: "check" }, inputs.auto86, t("stock.off_sale_setting")),
    h("label", { class: "check" }, inputs.lowStockAlerts, t("stock.low_alert")),
    message,
    submit,
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const body = { enabled: inputs.enabled.checked, deductOn: inputs.deductOn.value, stockPolicy: inputs.stockPolicy.value, auto86: inputs.auto86.checked, lowStockAlerts: inputs.lowStockAlerts.checked };
    const done = await runForm(form, message, () => api.patch(paths.inventorySettings, body, { label: t("common.saving"), button: submit }));
    if (done) await reload();
  });
  return panel(t("stock.stock_settings"), form);
}
