// The bar above the menu for the line a dish's tap just put on the ticket: its removals and the
// options of its one-pick groups as chips, and its note for the kitchen, each applied to the line
// as it is tapped or typed. Nothing to confirm and nothing over the menu, so the next dish is one
// tap away; the line's whole dialog (sizes, extras, quantity) stays a tap on "More options".
import { h, clear } from "../../lib/dom.js";
import { formatMoney } from "../../lib/money.js";
import { changeText, t } from "../../lib/i18n.js";

// `changed()` follows a change to the line's dish and draws this bar again through `refresh()`;
// `typed()` follows one to its note (the ticket is drawn again, this bar is not, so the note keeps
// its focus); `more(line, product)` opens the line's dialog.
export function quickLine({ changed, typed, more }) {
  const element = h("section", { class: "quick-line", dataset: { test: "quick-line" }, hidden: true });
  let current = null;

  const hide = () => {
    current = null;
    element.hidden = true;
    clear(element);
  };

  const chip = (text, detail, props, on, onTap) => {
    const el = h("button", { type: "button", class: "choice-chip", "aria-pressed": String(on), ...props }, h("span", {}, text), detail ? h("span", { class: "detail" }, detail) : null);
    el.classList.toggle("on", on);
    // `changed()` draws this bar again with the ticket.
    el.addEventListener("click", () => {
      onTap();
      changed();
    });
    return el;
  };

  const paint = () => {
    if (!current) return hide();
    const { line, product } = current;
    const chips = [];
    for (const group of product.choiceGroups || []) {
      if (group.maxSelect !== 1) continue;
      const ids = new Set(group.options.map((o) => o.id));
      const chosen = (line.options || []).find((o) => ids.has(o.lineId));
      for (const o of group.options) {
        const on = Boolean(chosen && chosen.lineId === o.id);
        const detail = !o.available ? t("common.sold_out") : o.priceDeltaCents ? `+${formatMoney(o.priceDeltaCents)}` : "";
        chips.push(
          chip(o.name, detail, { disabled: !o.available && !on, dataset: { test: "quick-option", optionId: o.id } }, on, () => {
            // A group that must have its one pick keeps it when the pick is tapped again.
            if (on && group.minSelect >= 1) return;
            const rest = (line.options || []).filter((p) => !ids.has(p.lineId));
            line.options = on ? rest : [...rest, { lineId: o.id }];
          }),
        );
      }
    }
    for (const i of product.ingredientOptions || []) {
      if (!i.removable) continue;
      const on = (line.ingredients || []).some((c) => c.ingredientId === i.ingredientId && c.change === "remove");
      chips.push(
        chip(changeText("remove", i.name), "", { dataset: { test: "quick-remove", ingredientId: i.ingredientId } }, on, () => {
          const rest = (line.ingredients || []).filter((c) => c.ingredientId !== i.ingredientId);
          line.ingredients = on ? rest : [...rest, { ingredientId: i.ingredientId, change: "remove" }];
        }),
      );
    }
    const note = h("input", { type: "text", maxlength: "200", placeholder: t("line.notes_label"), "aria-label": t("line.notes_label"), value: line.notes || "", dataset: { test: "quick-note" } });
    note.addEventListener("input", () => {
      line.notes = note.value.trim() || null;
      typed();
    });
    note.addEventListener("keydown", (event) => {
      if (event.key === "Enter") note.blur();
    });
    const moreButton = h("button", { type: "button", class: "quick-more", dataset: { test: "quick-more" }, onclick: () => more(line, product) }, t("order.more_options"));
    const close = h("button", { type: "button", class: "dialog-close", "aria-label": t("common.close"), dataset: { test: "quick-close" }, onclick: hide }, "✕");
    element.hidden = false;
    element.setAttribute("aria-label", t("order.changes_to", { name: product.name }));
    clear(element, h("header", { class: "row" }, h("strong", { class: "grow" }, product.name), moreButton, close), chips.length ? h("div", { class: "chips" }, chips) : null, note);
  };

  return {
    element,
    // The bar follows `line`, the one just rung up.
    show(line, product) {
      current = { line, product };
      paint();
    },
    hide,
    // Gone with its line: taken off the ticket, or replaced by the hub's items once saved.
    follow(lines) {
      if (current && !lines.includes(current.line)) hide();
    },
    // Drawn again after its line changed elsewhere (its dialog).
    refresh: () => current && paint(),
  };
}
