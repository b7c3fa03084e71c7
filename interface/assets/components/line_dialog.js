// The dialog of one order line: the product's size, the options of each choice group (defaults
// picked, sold-out ones shut), Sin / Extra on its ingredients, notes and quantity, priced live
// by the hub's quote. Answers the cart line to add (or the edited one), or null when closed.
import { h } from "../lib/dom.js";
import { formatMoney } from "../lib/money.js";
import { fieldErrorText } from "../lib/words.js";
import { openDialog } from "./dialog.js";
import { changeText, t } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

// Whether a product offers any choice at all: where a line cannot be opened again once added
// (the guests' tablet), such a product shows its dialog first.
export function offersChoices(product) {
  return (product.sizes || []).length > 1 || (product.choiceGroups || []).length > 0 || (product.ingredientOptions || []).length > 0;
}

// Whether a product needs the dialog before it goes on the ticket: only when a choice is left
// that nothing answers, a size among several or a group whose defaults fall short of its
// minimum. A sold-out default opens it too, since the hub would otherwise pick it. On the
// register, removals, extras, optional groups and notes wait for a tap on the ticket's line.
export function needsDialog(product) {
  if ((product.sizes || []).length > 1) return true;
  return (product.choiceGroups || []).some((g) => {
    const defaults = g.options.filter((o) => o.isDefault);
    return defaults.some((o) => !o.available) || defaults.length < g.minSelect;
  });
}

// The cart line a product gets with no choices made: its only size, the recipe's defaults. The
// defaults are named, as the dialog names them, so that a line opened and left as it was is
// still the same dish as the next tap on the product.
export function plainLine(product) {
  const line = { productId: product.id, quantity: 1 };
  if ((product.sizes || []).length === 1) line.sizeId = product.sizes[0].id;
  const groups = product.choiceGroups || [];
  if (groups.length) line.options = groups.flatMap((g) => g.options.filter((o) => o.isDefault && o.available).map((o) => ({ lineId: o.id })));
  return line;
}

// `line` is the line being edited (null for a new one). `price(cartLine)` answers the line's
// cents or throws an error with the hub's `fields`; by default the hub quotes it. With
// `addsItself`, a new line whose dialog opened for its one choice (a size, a one-pick group
// without a default) and offers no other is added as soon as that choice is tapped: there is
// nothing else to pick, and a note stays a tap away on the line's bar or the ticket.
export function lineDialog({ api, product, line = null, price: priceOf = null, addText = null, addsItself = false }) {
  const quoteLine = priceOf || (async (cart) => (await api.post(paths.orderQuote, { lines: [cart] }, { label: t("line.pricing") })).totalCents);
  return new Promise((resolve) => {
    const sizes = product.sizes || [];
    const groups = product.choiceGroups || [];
    const extras = product.ingredientOptions || [];
    let sizeId = line ? line.sizeId : sizes.length === 1 ? sizes[0].id : null;
    let quantity = line ? line.quantity : 1;
    // lineId -> {extra}; the recipe's defaults on a new line.
    const picks = new Map();
    if (line && line.options) for (const o of line.options) picks.set(o.lineId, { extra: Boolean(o.extra) });
    else for (const g of groups) for (const o of g.options) if (o.isDefault && o.available) picks.set(o.id, { extra: false });
    const changes = new Map((line ? line.ingredients || [] : []).map((c) => [c.ingredientId, c.change]));
    const notes = h("input", { type: "text", maxlength: "200", placeholder: t("line.notes_hint"), dataset: { field: "notes", test: "line-notes" }, value: (line && line.notes) || "" });
    const price = h("span", { class: "line-price", dataset: { test: "line-price" } }, "");
    const qty = h("span", { class: "qty", dataset: { test: "line-qty" } }, String(quantity));
    let result = null;
    let quoting = 0;
    const unanswered = (g) => g.options.filter((o) => picks.has(o.id)).length < g.minSelect;
    const open = [...(sizes.length > 1 && !sizeId ? ["size"] : []), ...groups.filter(unanswered)];
    // The one choice this dialog is for, when it is a single pick and the dialog offers no other
    // (a note and the quantity aside); null otherwise. A dialog with more to pick waits for Add.
    const choices = (sizes.length > 1 ? 1 : 0) + groups.length + extras.length;
    const plainGroup = (g) => g.maxSelect === 1 && g.options.every((o) => !o.extraAllowed);
    const onlyChoice = addsItself && !line && open.length === 1 && choices === 1 && (open[0] === "size" || plainGroup(open[0])) ? open[0] : null;

    const cartLine = () => {
      // A product without groups names no options, like a plain tap on it.
      const out = { productId: product.id, quantity, ingredients: [...changes].map(([ingredientId, change]) => ({ ingredientId, change })) };
      if (groups.length) out.options = [...picks].map(([lineId, p]) => (p.extra ? { lineId, extra: true } : { lineId }));
      if (sizeId) out.sizeId = sizeId;
      const text = notes.value.trim();
      if (text) out.notes = text;
      return out;
    };

    const toggle = (el, on) => {
      el.setAttribute("aria-pressed", String(on));
      el.classList.toggle("on", on);
    };
    const choice = (text, detail, props, on, onTap) => {
      const el = h("button", { type: "button", class: "choice-chip", ...props }, h("span", {}, text), detail ? h("span", { class: "detail" }, detail) : null);
      toggle(el, on);
      el.addEventListener("click", () => {
        onTap();
        requote();
      });
      return el;
    };
    const error = (path) => h("p", { class: "field-error", dataset: { errorFor: path }, hidden: true });

    const sections = [];
    if (sizes.length > 1) {
      const row = h("div", { class: "chips", role: "radiogroup", "aria-label": t("common.size") });
      const paint = () => {
        row.replaceChildren(
          ...sizes.map((s) =>
            choice(s.name, formatMoney(s.priceCents), { role: "radio", dataset: { test: "size", sizeId: s.id } }, s.id === sizeId, () => {
              sizeId = s.id;
              paint();
              if (onlyChoice === "size") queueMicrotask(finish);
            }),
          ),
        );
      };
      paint();
      sections.push(h("section", { class: "stack tight" }, h("h3", {}, t("common.size")), row, error("lines.0.sizeId")));
    }
    for (const group of groups) {
      const row = h("div", { class: "chips", "aria-label": group.name });
      const single = group.maxSelect === 1;
      const rule = single ? (group.minSelect >= 1 ? t("line.pick_one") : t("line.pick_one_or_none")) : group.maxSelect ? t("line.pick_up_to", { n: group.maxSelect }) : t("line.pick_any");
      const paint = () => {
        row.replaceChildren(
          ...group.options.map((o) => {
            const picked = picks.get(o.id);
            const detail = !o.available ? t("common.sold_out") : o.priceDeltaCents ? `+${formatMoney(o.priceDeltaCents)}` : "";
            const chip = choice(o.name, detail, { dataset: { test: "option", optionId: o.id }, disabled: !o.available && !picked }, Boolean(picked), () => {
              if (picks.has(o.id)) picks.delete(o.id);
              else {
                if (single) for (const other of group.options) picks.delete(other.id);
                picks.set(o.id, { extra: false });
                if (onlyChoice === group) queueMicrotask(finish);
              }
              paint();
            });
            if (!picked || !o.extraAllowed) return chip;
            const extra = choice(t("line.extra"), o.extraPriceCents ? `+${formatMoney(o.extraPriceCents)}` : "", { dataset: { test: "option-extra", optionId: o.id } }, picked.extra, () => {
              picked.extra = !picked.extra;
              paint();
            });
            return h("span", { class: "chip-pair" }, chip, extra);
          }),
        );
      };
      paint();
      sections.push(h("section", { class: "stack tight" }, h("h3", {}, group.name, h("span", { class: "muted rule" }, ` · ${rule}`)), row));
    }
    if (extras.length) {
      const row = h("div", { class: "chips", "aria-label": t("common.ingredients") });
      const paint = () => {
        row.replaceChildren(
          ...extras.flatMap((i) => {
            const out = [];
            const now = changes.get(i.ingredientId);
            const flip = (change) => () => {
              if (changes.get(i.ingredientId) === change) changes.delete(i.ingredientId);
              else changes.set(i.ingredientId, change);
              paint();
            };
            if (i.removable) out.push(choice(changeText("remove", i.name), "", { dataset: { test: "remove", ingredientId: i.ingredientId } }, now === "remove", flip("remove")));
            if (i.extraAllowed) out.push(choice(changeText("extra", i.name), i.extraPriceCents ? `+${formatMoney(i.extraPriceCents)}` : "", { dataset: { test: "extra", ingredientId: i.ingredientId } }, now === "extra", flip("extra")));
            return out;
          }),
        );
      };
      paint();
      sections.push(h("section", { class: "stack tight" }, h("h3", {}, t("common.ingredients")), row));
    }
    const step = (delta, text, label) =>
      h("button", { type: "button", class: "step", "aria-label": label, dataset: { test: delta > 0 ? "line-more" : "line-less" }, onclick: () => {
        quantity = Math.max(1, quantity + delta);
        qty.textContent = String(quantity);
        requote();
      } }, text);
    sections.push(h("label", { class: "field" }, t("line.notes_label"), notes, error("lines.0.notes")));
    sections.push(h("div", { class: "row" }, h("span", { class: "grow" }, t("common.quantity")), step(-1, "−", t("line.one_less")), qty, step(1, "+", t("line.one_more"))));

    const add = h("button", { type: "button", class: "primary", dataset: { test: "line-add" } }, line ? t("line.update") : addText || t("common.add"));
    const dialog = openDialog({
      title: product.name,
      test: "line-dialog",
      wide: true,
      body: sections,
      actions: [price, add],
      onClose: () => resolve(result),
    });

    // Each change asks the hub for the line's price; an answer that came after a newer question
    // is dropped. A refusal (a size not picked, too few options) shows beside its field or under.
    const requote = async () => {
      const mine = ++quoting;
      price.textContent = t("line.pricing");
      try {
        const cents = await quoteLine(cartLine());
        if (mine !== quoting) return;
        showErrors(new Map());
        price.textContent = formatMoney(cents);
        add.disabled = false;
        return true;
      } catch (failure) {
        if (mine !== quoting) return;
        price.textContent = "";
        showErrors(failure.fields && failure.fields.size ? failure.fields : new Map([["", failure.message]]));
        return false;
      }
    };
    const showErrors = (fields) => {
      for (const slot of dialog.element.querySelectorAll("[data-error-for]")) slot.hidden = true;
      const loose = [];
      for (const [path, code] of fields) {
        const slot = dialog.element.querySelector(`[data-error-for="${CSS.escape(path)}"]`);
        const text = path ? fieldErrorText(path, code) : code;
        if (slot) {
          slot.textContent = text;
          slot.hidden = false;
        } else loose.push(path.startsWith("lines.0.options") ? t("line.options", { text }) : text);
      }
      dialog.message.show(loose.join(" · ") || null);
    };
    let finishing = false;
    const finish = async () => {
      if (finishing) return;
      if (sizes.length > 1 && !sizeId) return showErrors(new Map([["lines.0.sizeId", "required"]]));
      finishing = true;
      try {
        if (!(await requote())) return;
        result = cartLine();
        dialog.close();
      } finally {
        finishing = false;
      }
    };
    add.addEventListener("click", finish);
    notes.addEventListener("keydown", (event) => {
      if (event.key === "Enter") add.click();
    });
    if (sizeId || sizes.length <= 1) requote();
  });
}
