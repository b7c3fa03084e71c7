// Paying an order: cash with the amount tendered and the change, or card with a tip and a
// reference; the whole balance, an amount, or chosen items (split by item). After a payment the
// change is shown large and the receipt can be printed. Answers the last payment's result, or
// null when nothing was paid.
import { h, clear, fingerScreen } from "../lib/dom.js";
import { formatMoney, parseMoney, currencyDigits, currencyCode, moneyInput } from "../lib/money.js";
import { tenderedGuesses } from "../lib/bills.js";
import { formatPercent } from "../lib/numbers.js";
import { field, showFieldErrors, clearFieldErrors } from "../lib/forms.js";
import { keypad } from "../components/keypad.js";
import { openDialog } from "../components/dialog.js";
import { itemDue } from "../lib/order_lines.js";
import { t } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";
import { savedItemIds } from "./order/unsaved_order.js";

// `order` may be one not saved yet (no id, see `unsavedOrder`): `create(button)` then saves it
// just before the first payment and answers the saved order.
export function payDialog({ api, order, withStock, create = null }) {
  return new Promise((resolve) => {
    // What is being paid: the order as the hub last answered it, the last payment's result, the
    // method chosen and the items picked for a split by item.
    const pay = { current: order, last: null, method: "cash", picked: new Set() };
    const dialog = openDialog({ title: order.id ? t("pay.pay_order", { number: order.number }) : t("pay.pay_new_order"), test: "pay-dialog", wide: true, onClose: () => resolve(pay.last) });
    const f = payFields(order);
    dialog.element.classList.add("pay-dialog");
    dialog.element.append(f.foot);

    const digits = currencyDigits();
    const due = () => dueCents(pay, f.amount);
    const paint = () => paintSum(pay, f, due());
    for (const input of [f.amount, f.tendered, f.tip]) input.addEventListener("input", paint);
    const quick = cashChips(pay, f, { due, paint, digits });
    const tipQuick = tipChips(f, { due, paint, digits });
    const tabs = methodTabs(pay, f, () => render());
    const split = () => splitList(pay, () => render());
    const render = () => drawForm(pay, f, { tabs, quick, tipQuick, split, due, paint, digits });
    f.redraw = render;

    f.form.addEventListener("submit", async (event) => {
      event.preventDefault();
      dialog.message.show(null);
      clearFieldErrors(f.form);
      const { body, errors } = paymentBody(pay, f);
      if (errors.size) return showFieldErrors(f.form, errors);
      try {
        if (!pay.current.id && !(await saveFirst(pay, f, create, digits))) return dialog.message.show(t("pay.total_changed"));
        const result = await withStock((headers, confirmLowStock) =>
          api.post(paths.orderPayments(pay.current.id), { ...body, confirmLowStock }, { label: t("pay.taking_the_payment"), button: f.submit, headers }),
        );
        paidPanel({ api, dialog, pay, f, result, digits, render });
      } catch (error) {
        if (error.cancelled) return;
        const loose = error.fields && error.fields.size ? showFieldErrors(f.form, error.fields) : [];
        dialog.message.show([error.message, ...loose].join(" · "));
      }
    });

    f.amount.value = moneyInput(pay.current.balanceCents, digits);
    dialog.body.append(f.form);
    render();
    // The keypad types into the cash given; a touch screen raises no keyboard for it unasked.
    if (!fingerScreen()) f.tendered.focus();
  });
}

// Saves the order the dialog was opened for from its quote, and pays the saved order: its picked
// items by position, the balance still when the balance was being paid. Answers false (nothing
// paid yet) when the saved total is not the quoted one, so the cashier sees the new total first.
async function saveFirst(pay, f, create, digits) {
  const unsaved = pay.current;
  const saved = await create(f.submit);
  pay.picked = savedItemIds(unsaved, saved, pay.picked);
  pay.current = saved;
  const same = saved.balanceCents === unsaved.balanceCents;
  if (!same && !pay.picked.size) f.amount.value = moneyInput(saved.balanceCents, digits);
  // The split's chips name the saved items from now on.
  f.redraw();
  return same;
}

// The dialog's fields and its foot, made once so what is typed stays across redraws.
function payFields(order) {
  const form = h("form", { class: "stack pay-form", novalidate: true, id: `pay-form-${order.id || "new"}` });
  const amount = h("input", { type: "text", inputmode: "decimal", autocomplete: "off", dataset: { test: "pay-amount" } });
  const tendered = h("input", { type: "text", inputmode: "decimal", autocomplete: "off", dataset: { test: "tendered" } });
  const tip = h("input", { type: "text", inputmode: "decimal", autocomplete: "off", dataset: { test: "tip" } });
  const reference = h("input", { type: "text", maxlength: "40", autocomplete: "off", placeholder: t("pay.card_reference"), dataset: { test: "reference" } });
  const change = h("div", { class: "change", dataset: { test: "change" }, "aria-live": "polite" });
  // The submit sits in the dialog's foot, apart from the part that scrolls, so it is always in
  // reach and never lies over a field or a key.
  const submit = h("button", { type: "submit", form: form.id, class: "primary big", dataset: { test: "pay-submit" } }, t("pay.take_payment"));
  const foot = h("footer", { class: "dialog-actions pay-foot" }, submit);
  // The keypad types into the amount field last touched.
  const keys = { focused: tendered };
  for (const input of [amount, tendered, tip]) input.addEventListener("focus", () => (keys.focused = input));
  const target = {
    get value() {
      return keys.focused.value;
    },
    set value(text) {
      keys.focused.value = text;
    },
    dispatchEvent: (event) => keys.focused.dispatchEvent(event),
  };
  return { form, amount, tendered, tip, reference, change, submit, foot, keys, target };
}

// What this payment is for: the picked items' sum, or the amount typed (the balance by default).
function dueCents({ current, picked }, amount) {
  if (picked.size) return current.items.filter((i) => picked.has(i.id)).reduce((sum, i) => sum + itemDue(i, current.taxInclusive), 0);
  const typed = parseMoney(amount.value);
  return typed === null ? null : typed;
}

// The submit's words and, for cash, the change or the shortfall, for `cents` due.
function paintSum(pay, { tendered, tip, submit, change }, cents) {
  const cash = pay.method === "cash";
  const tenderedCents = tendered.value.trim() ? parseMoney(tendered.value) : cents;
  // By card the tip goes on the card too: the button says the whole sum charged.
  const tipCents = !cash && tip.value.trim() ? parseMoney(tip.value) : 0;
  const charged = cents === null || tipCents === null ? cents : cents + tipCents;
  submit.textContent = charged === null ? t("pay.take_payment") : t("pay.take_amount", { amount: formatMoney(charged), how: cash ? t("pay.in_cash") : t("pay.by_card") });
  if (!cash) return change.replaceChildren();
  if (cents === null || tenderedCents === null) return change.replaceChildren();
  const back = tenderedCents - cents;
  change.replaceChildren(back >= 0 ? h("span", {}, t("pay.change"), h("strong", {}, formatMoney(back))) : h("span", { class: "short" }, t("pay.short_by"), h("strong", {}, formatMoney(-back))));
}

// Quick amounts for cash: exact, then the sums of the currency's notes a guest hands over.
function cashChips(pay, { tendered }, { due, paint, digits }) {
  const element = h("div", { class: "chips", dataset: { test: "quick-cash" } });
  const repaint = () => {
    const cents = due();
    if (cents === null || pay.method !== "cash") return element.replaceChildren();
    const values = [cents, ...tenderedGuesses(cents, currencyCode(), digits)];
    element.replaceChildren(
      ...values.map((v) =>
        h("button", { type: "button", class: "choice-chip", onclick: () => {
          tendered.value = moneyInput(v, digits);
          paint();
        } }, v === cents ? t("pay.exact_amount", { amount: formatMoney(v) }) : formatMoney(v)),
      ),
    );
  };
  return { element, paint: repaint };
}

// A tip as a share of the amount due, or none.
function tipChips({ tip }, { due, paint, digits }) {
  return h(
    "div",
    { class: "chips" },
    [0, 10, 15, 20].map((pct) =>
      h("button", { type: "button", class: "choice-chip", dataset: { test: `tip-${pct}` }, onclick: () => {
        const cents = due() || 0;
        tip.value = moneyInput(Math.round((cents * pct) / 100), digits);
        paint();
      } }, pct ? formatPercent(pct * 100) : t("pay.no_tip")),
    ),
  );
}

// Cash or card; choosing one sends the keypad to its amount field.
function methodTabs(pay, f, render) {
  const element = h("div", { class: "tabs", role: "tablist" });
  const paint = () =>
    element.replaceChildren(
      ...[["cash", t("common.cash")], ["card", t("common.card")]].map(([m, text]) =>
        h("button", { type: "button", role: "tab", "aria-selected": String(m === pay.method), dataset: { test: `method-${m}` }, onclick: () => {
          pay.method = m;
          f.keys.focused = m === "cash" ? f.tendered : f.tip;
          render();
        } }, text),
      ),
    );
  return { element, paint };
}

// Split by item: the unpaid live items, each a toggle; none picked pays by amount.
function splitList({ current, picked }, render) {
  const open = current.items.filter((i) => !i.voidedAt && !i.paid);
  if (open.length < 2) return null;
  return h(
    "details",
    { class: "split", open: picked.size > 0 },
    h("summary", {}, t("pay.split_by_item")),
    h(
      "div",
      { class: "chips" },
      open.map((i) => {
        const chip = h("button", { type: "button", class: "choice-chip", "aria-pressed": String(picked.has(i.id)), dataset: { test: "split-item", itemId: i.id } }, h("span", {}, `${i.quantity} × ${i.name}`), h("span", { class: "detail" }, formatMoney(itemDue(i, current.taxInclusive))));
        chip.classList.toggle("on", picked.has(i.id));
        chip.addEventListener("click", () => {
          if (picked.has(i.id)) picked.delete(i.id);
          else picked.add(i.id);
          render();
        });
        return chip;
      }),
    ),
  );
}

// The form as the method and the split now stand: the balance, the method, the items, the
// method's fields and the keypad.
function drawForm(pay, f, { tabs, quick, tipQuick, split, due, paint, digits }) {
  const { current, picked } = pay;
  tabs.paint();
  quick.paint();
  // The amount shows what is being paid: the picked items' sum, else the balance.
  if (picked.size) f.amount.value = moneyInput(due(), digits);
  else if (f.amount.disabled) f.amount.value = moneyInput(current.balanceCents, digits);
  f.amount.disabled = picked.size > 0;
  const cash = pay.method === "cash";
  const pad = keypad(f.target, { decimals: digits > 0 });
  clear(
    f.form,
    h("div", { class: "row pay-head" }, h("span", { class: "grow" }, t("common.left_to_pay")), h("strong", { class: "balance", dataset: { test: "balance" } }, formatMoney(current.balanceCents))),
    tabs.element,
    split(),
    h(
      "div",
      { class: "pay-grid" },
      h(
        "div",
        { class: "stack tight" },
        field(t("common.amount"), f.amount, "amountCents"),
        cash ? [field(t("pay.cash_given"), f.tendered, "tenderedCents"), quick.element, f.change] : [field(t("pay.tip"), f.tip, "tipCents"), tipQuick, field(t("pay.reference"), f.reference, "reference")],
      ),
      pad,
    ),
  );
  f.foot.hidden = false;
  paint();
}

// What the fields ask the hub for, or the fields that cannot be read.
function paymentBody(pay, { amount, tendered, tip, reference }) {
  const { current, picked, method } = pay;
  const body = { method };
  const errors = new Map();
  if (picked.size) body.itemIds = [...picked];
  else {
    const cents = parseMoney(amount.value);
    if (cents === null || cents <= 0) errors.set("amountCents", "invalid");
    else if (cents !== current.balanceCents) body.amountCents = cents;
  }
  if (method === "cash" && tendered.value.trim()) {
    const cents = parseMoney(tendered.value);
    if (cents === null) errors.set("tenderedCents", "invalid");
    else body.tenderedCents = cents;
  }
  if (method === "card") {
    if (tip.value.trim()) {
      const cents = parseMoney(tip.value);
      if (cents === null) errors.set("tipCents", "invalid");
      else body.tipCents = cents;
    }
    if (reference.value.trim()) body.reference = reference.value.trim();
  }
  return { body, errors };
}

// After a payment: what was paid, the change large, the receipt to print, and the next payment
// or done.
function paidPanel({ api, dialog, pay, f, result, digits, render }) {
  pay.last = result;
  pay.current = result.order;
  pay.picked.clear();
  const p = result.payment;
  const printButton = h("button", { type: "button", class: "big", dataset: { test: "pay-print-receipt" } }, t("common.print_receipt"));
  const printed = h("p", { class: "message info", role: "status" });
  printButton.addEventListener("click", async () => {
    dialog.message.show(null);
    try {
      await api.post(paths.orderReceipt(pay.current.id), undefined, { label: t("common.printing_the_receipt"), button: printButton });
      printed.textContent = t("common.receipt_printed");
    } catch (error) {
      dialog.message.show(error.message);
    }
  });
  const next = h("button", { type: "button", class: "primary big", dataset: { test: result.closed ? "pay-done" : "pay-next" } }, result.closed ? t("common.done") : t("pay.next_payment"));
  next.addEventListener("click", () => (result.closed ? dialog.close() : (f.tendered.value = f.tip.value = f.reference.value = "", f.amount.value = moneyInput(pay.current.balanceCents, digits), render())));
  clear(
    f.form,
    h(
      "div",
      { class: "paid stack", dataset: { test: "paid" } },
      h("p", { class: "paid-line" }, `${p.method === "cash" ? t("common.cash") : t("common.card")} ${formatMoney(p.amountCents)}${p.tipCents ? t("common.plus_tip", { amount: formatMoney(p.tipCents) }) : ""}`),
      p.method === "cash" ? h("p", { class: "change big-change" }, t("pay.change"), h("strong", { dataset: { test: "change-given" } }, formatMoney(p.changeCents || 0))) : null,
      h("p", {}, result.closed ? t("pay.order_paid") : t("pay.left_to_pay", { amount: formatMoney(pay.current.balanceCents) })),
      printed,
      h("div", { class: "row" }, printButton, next),
    ),
  );
  f.foot.hidden = true;
  next.focus();
}
