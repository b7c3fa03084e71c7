// Paying an order: cash with the amount tendered and the change, or card with a tip and a
// reference; the whole balance, an amount, or chosen items (split by item). After a payment the
// change is shown large and the receipt can be printed. Answers the last payment's result, or
// null when nothing was paid.
import { h, clear } from "../lib/dom.js";
import { formatMoney, parseMoney, currencyDigits, moneyInput } from "../lib/money.js";
import { formatPercent } from "../lib/numbers.js";
import { field, showFieldErrors, clearFieldErrors } from "../lib/forms.js";
import { keypad } from "../components/keypad.js";
import { openDialog } from "../components/dialog.js";
import { itemDue } from "../lib/order_lines.js";
import { t } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

export function payDialog({ api, order, withStock }) {
  return new Promise((resolve) => {
    let current = order;
    let last = null;
    let method = "cash";
    const picked = new Set();
    const dialog = openDialog({ title: t("pay.pay_order", { number: order.number }), test: "pay-dialog", wide: true, onClose: () => resolve(last) });

    const form = h("form", { class: "stack pay-form", novalidate: true, id: `pay-form-${order.id}` });
    const amount = h("input", { type: "text", inputmode: "decimal", autocomplete: "off", dataset: { test: "pay-amount" } });
    const tendered = h("input", { type: "text", inputmode: "decimal", autocomplete: "off", dataset: { test: "tendered" } });
    const tip = h("input", { type: "text", inputmode: "decimal", autocomplete: "off", dataset: { test: "tip" } });
    const reference = h("input", { type: "text", maxlength: "40", autocomplete: "off", placeholder: t("pay.card_reference"), dataset: { test: "reference" } });
    const change = h("div", { class: "change", dataset: { test: "change" }, "aria-live": "polite" });
    // The submit sits in the dialog's foot, apart from the part that scrolls, so it is always in
    // reach and never lies over a field or a key.
    const submit = h("button", { type: "submit", form: form.id, class: "primary big", dataset: { test: "pay-submit" } }, t("pay.take_payment"));
    const foot = h("footer", { class: "dialog-actions pay-foot" }, submit);
    dialog.element.classList.add("pay-dialog");
    dialog.element.append(foot);
    // The keypad types into the amount field last touched.
    let focused = tendered;
    for (const input of [amount, tendered, tip]) input.addEventListener("focus", () => (focused = input));
    const target = {
      get value() {
        return focused.value;
      },
      set value(text) {
        focused.value = text;
      },
      dispatchEvent: (event) => focused.dispatchEvent(event),
    };

    const digits = currencyDigits();
    const show = (cents) => formatMoney(cents);
    // What this payment is for: the picked items' sum, or the amount typed (the balance by default).
    const due = () => {
      if (picked.size) return current.items.filter((i) => picked.has(i.id)).reduce((sum, i) => sum + itemDue(i, current.taxInclusive), 0);
      const typed = parseMoney(amount.value);
      return typed === null ? null : typed;
    };

    const paint = () => {
      const cents = due();
      const cash = method === "cash";
      const tenderedCents = tendered.value.trim() ? parseMoney(tendered.value) : cents;
      // By card the tip goes on the card too: the button says the whole sum charged.
      const tipCents = !cash && tip.value.trim() ? parseMoney(tip.value) : 0;
      const charged = cents === null || tipCents === null ? cents : cents + tipCents;
      submit.textContent = charged === null ? t("pay.take_payment") : t("pay.take_amount", { amount: show(charged), how: cash ? t("pay.in_cash") : t("pay.by_card") });
      if (!cash) return change.replaceChildren();
      if (cents === null || tenderedCents === null) return change.replaceChildren();
      const back = tenderedCents - cents;
      change.replaceChildren(back >= 0 ? h("span", {}, t("pay.change"), h("strong", {}, show(back))) : h("span", { class: "short" }, t("pay.short_by"), h("strong", {}, show(-back))));
    };
    for (const input of [amount, tendered, tip]) input.addEventListener("input", paint);

    // Quick amounts for cash: exact, then the next round notes above the amount due.
    const quick = h("div", { class: "chips", dataset: { test: "quick-cash" } });
    const paintQuick = () => {
      const cents = due();
      if (cents === null || method !== "cash") return quick.replaceChildren();
      const unit = 10 ** digits;
      const steps = [5, 10, 20, 50, 100].map((n) => n * unit).map((n) => Math.ceil(cents / n) * n);
      const values = [...new Set([cents, ...steps])].filter((v) => v >= cents).slice(0, 5);
      quick.replaceChildren(
        ...values.map((v) =>
          h("button", { type: "button", class: "choice-chip", onclick: () => {
            tendered.value = moneyInput(v, digits);
            paint();
          } }, v === cents ? t("pay.exact_amount", { amount: show(v) }) : show(v)),
        ),
      );
    };
    const tipQuick = h(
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

    const methodTabs = h("div", { class: "tabs", role: "tablist" });
    const paintTabs = () =>
      methodTabs.replaceChildren(
        ...[["cash", t("common.cash")], ["card", t("common.card")]].map(([m, text]) =>
          h("button", { type: "button", role: "tab", "aria-selected": String(m === method), dataset: { test: `method-${m}` }, onclick: () => {
            method = m;
            focused = m === "cash" ? tendered : tip;
            render();
          } }, text),
        ),
      );

    // Split by item: the unpaid live items, each a toggle; none picked pays by amount.
    const itemList = () => {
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
            const chip = h("button", { type: "button", class: "choice-chip", "aria-pressed": String(picked.has(i.id)), dataset: { test: "split-item", itemId: i.id } }, h("span", {}, `${i.quantity} × ${i.name}`), h("span", { class: "detail" }, show(itemDue(i, current.taxInclusive))));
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
    };

    const render = () => {
      paintTabs();
      paintQuick();
      // The amount shows what is being paid: the picked items' sum, else the balance.
      if (picked.size) amount.value = moneyInput(due(), digits);
      else if (amount.disabled) amount.value = moneyInput(current.balanceCents, digits);
      amount.disabled = picked.size > 0;
      const cash = method === "cash";
      const pad = keypad(target, { decimals: digits > 0 });
      clear(
        form,
        h("div", { class: "row pay-head" }, h("span", { class: "grow" }, t("common.left_to_pay")), h("strong", { class: "balance", dataset: { test: "balance" } }, show(current.balanceCents))),
        methodTabs,
        itemList(),
        h(
          "div",
          { class: "pay-grid" },
          h(
            "div",
            { class: "stack tight" },
            field(t("common.amount"), amount, "amountCents"),
            cash ? [field(t("pay.cash_given"), tendered, "tenderedCents"), quick, change] : [field(t("pay.tip"), tip, "tipCents"), tipQuick, field(t("pay.reference"), reference, "reference")],
          ),
          pad,
        ),
      );
      foot.hidden = false;
      paint();
    };

    const paid = (result) => {
      last = result;
      current = result.order;
      picked.clear();
      const p = result.payment;
      const printButton = h("button", { type: "button", class: "big", dataset: { test: "pay-print-receipt" } }, t("common.print_receipt"));
      const printed = h("p", { class: "message info", role: "status" });
      printButton.addEventListener("click", async () => {
        dialog.message.show(null);
        try {
          await api.post(paths.orderReceipt(current.id), undefined, { label: t("common.printing_the_receipt"), button: printButton });
          printed.textContent = t("common.receipt_printed");
        } catch (error) {
          dialog.message.show(error.message);
        }
      });
      const next = h("button", { type: "button", class: "primary big", dataset: { test: result.closed ? "pay-done" : "pay-next" } }, result.closed ? t("common.done") : t("pay.next_payment"));
      next.addEventListener("click", () => (result.closed ? dialog.close() : (tendered.value = tip.value = reference.value = "", amount.value = moneyInput(current.balanceCents, digits), render())));
      clear(
        form,
        h(
          "div",
          { class: "paid stack", dataset: { test: "paid" } },
          h("p", { class: "paid-line" }, `${p.method === "cash" ? t("common.cash") : t("common.card")} ${show(p.amountCents)}${p.tipCents ? t("common.plus_tip", { amount: show(p.tipCents) }) : ""}`),
          p.method === "cash" ? h("p", { class: "change big-change" }, t("pay.change"), h("strong", { dataset: { test: "change-given" } }, show(p.changeCents || 0))) : null,
          h("p", {}, result.closed ? t("pay.order_paid") : t("pay.left_to_pay", { amount: show(current.balanceCents) })),
          printed,
          h("div", { class: "row" }, printButton, next),
        ),
      );
      foot.hidden = true;
      next.focus();
    };

    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      dialog.message.show(null);
      clearFieldErrors(form);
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
      if (errors.size) return showFieldErrors(form, errors);
      try {
        const result = await withStock((headers, confirmLowStock) =>
          api.post(paths.orderPayments(current.id), { ...body, confirmLowStock }, { label: t("pay.taking_the_payment"), button: submit, headers }),
        );
        paid(result);
      } catch (error) {
        if (error.cancelled) return;
        const loose = error.fields && error.fields.size ? showFieldErrors(form, error.fields) : [];
        dialog.message.show([error.message, ...loose].join(" · "));
      }
    });

    amount.value = moneyInput(current.balanceCents, digits);
    dialog.body.append(form);
    render();
    tendered.focus();
  });
}
