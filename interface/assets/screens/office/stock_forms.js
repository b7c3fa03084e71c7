// The forms that move stock by hand: a delivery (with what was paid, which sets the weighted
// cost), a count and waste. One form shape serves all three; each kind names its route, its
// amount and note, and what to say once the hub took it.
import { h, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { parseMoney } from "../../lib/money.js";
import { parseQuantity, formatQuantity, formatUnitCost, unitShort } from "../../lib/quantity.js";
import { panel, cell, runForm, LocalRefusal } from "./parts.js";
import { t } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

// A delivery: what came in and what was paid; the hub answers the ingredients with their new
// weighted-average cost, which the notice then names.
export function purchaseKind(notice) {
  return {
    key: "purchase",
    title: t("stock.receive_a_delivery"),
    path: paths.purchases,
    submitText: t("stock.receive"),
    amountTitle: t("common.quantity"),
    costTitle: t("stock.total_paid"),
    note: { name: "note", title: t("stock.note_supplier_invoice") },
    line: (ingredientId, milli, cents) => ({ ingredientId, qtyMilli: milli, totalCostCents: cents }),
    after: (answer, sent) => {
      const byId = new Map(answer.map((i) => [i.id, i]));
      notice.show(
        t("stock.received") +
          sent.lines
            .map((l) => byId.get(l.ingredientId))
            .filter(Boolean)
            .map((i) => t("stock.on_hand_cost", { name: i.name, qty: formatQuantity(i.onHandMilli, i.baseUnit), cost: formatUnitCost(i.costMicrocents, i.baseUnit) }))
            .join("; "),
      );
    },
  };
}
export function countKind(notice) {
  return {
    key: "count",
    title: t("stock.count_the_stock"),
    path: paths.counts,
    submitText: t("stock.save_the_count"),
    amountTitle: t("stock.counted"),
    note: { name: "note", title: t("stock.note") },
    allowZero: true,
    line: (ingredientId, milli) => ({ ingredientId, countedMilli: milli }),
    after: () => notice.show(t("stock.count_saved")),
  };
}
export function wasteKind(notice) {
  return {
    key: "waste",
    title: t("stock.record_waste"),
    path: paths.waste,
    submitText: t("stock.record_waste"),
    amountTitle: t("stock.wasted"),
    note: { name: "reason", title: t("common.reason") },
    line: (ingredientId, milli) => ({ ingredientId, qtyMilli: milli }),
    after: () => notice.show(t("stock.waste_saved")),
  };
}

// One form for deliveries, counts and waste: rows of ingredient and amount (and what was paid,
// for a delivery), a note, and the hub's field errors on the rows they concern.
export function linesPanel(api, ingredients, kind, reload) {
  const message = messageLine();
  const rows = h("div", { class: "stack" });
  const note = h("input", { autocomplete: "off" });
  const addRow = () => {
    const i = rows.children.length;
    const pick = h("select", {}, h("option", { value: "" }, t("common.choose_an_ingredient")), ingredients.map((x) => h("option", { value: x.id }, `${x.name} (${unitShort(x.baseUnit)})`)));
    const amount = h("input", { inputmode: "decimal", autocomplete: "off", placeholder: kind.amountTitle });
    const cost = kind.costTitle ? h("input", { inputmode: "decimal", autocomplete: "off", placeholder: kind.costTitle }) : null;
    const amountPath = kind.key === "count" ? `lines.${i}.countedMilli` : `lines.${i}.qtyMilli`;
    rows.append(
      h(
        "div",
        { class: "cells", style: `grid-template-columns: 2fr 1fr ${cost ? "1fr" : ""}`, dataset: { test: `${kind.key}-row` } },
        cell(pick, `lines.${i}.ingredientId`, t("common.ingredient")),
        cell(amount, amountPath, kind.amountTitle),
        cost ? cell(cost, `lines.${i}.totalCostCents`, kind.costTitle) : null,
      ),
    );
  };
  addRow();
  const submit = h("button", { class: "primary", type: "submit", dataset: { test: `${kind.key}-submit` } }, kind.submitText);
  const form = h("form", { class: "stack", novalidate: true, dataset: { form: kind.key } }, rows, h("button", { type: "button", onclick: addRow }, t("stock.add_a_line")), field(kind.note.title, note, kind.note.name), message, submit);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    let body;
    const answer = await runForm(form, message, () => {
      const refused = new Map();
      const lines = [];
      [...rows.children].forEach((row, i) => {
        const [pick, amount, cost] = row.querySelectorAll("select, input");
        if (!pick.value && !amount.value.trim()) return; // an empty row is left out
        const milli = parseQuantity(amount.value);
        if (milli === null || milli < 0 || (milli === 0 && !kind.allowZero)) refused.set(row.querySelector("input").dataset.field, "invalid");
        let cents = null;
        if (cost && cost.value.trim()) {
          cents = parseMoney(cost.value);
          if (cents === null) refused.set(`lines.${i}.totalCostCents`, "invalid");
        }
        lines.push(kind.line(pick.value, milli ?? 0, cents));
      });
      if (refused.size) throw new LocalRefusal(refused);
      body = { lines, [kind.note.name]: note.value.trim() || null };
      return api.post(kind.path, body, { label: t("common.saving"), button: submit });
    });
    if (!answer) return;
    await reload();
    kind.after(answer, body);
  });
  return panel(kind.title, form);
}
