// The order screen's dialogs. The actions that need a reason and often a manager: a discount on
// the order or a line, voiding a line or the whole order, a refund of a payment, and merging
// another open order into this one; each answers the order as the hub left it, or null when
// closed. And the question on leaving a ticket with unsent lines.
import { h } from "../../lib/dom.js";
import { formatMoney, parseMoney, currencyDigits, moneyInput } from "../../lib/money.js";
import { field, showFieldErrors, clearFieldErrors } from "../../lib/forms.js";
import { openDialog, confirmDialog } from "../../components/dialog.js";
import { withApproval } from "../../components/approval.js";
import { t, tn } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

// A form in a dialog: `fields` are built by the caller; `run(headers)` sends it and answers the
// order. Refusals show beside their fields; an approvable one asks a manager.
// `asks` names, for a manager's approval, what this very action does ("anular el pedido 12").
function formDialog({ api, title, test, fields, submitText, run, danger = false, asks = null }) {
  return new Promise((resolve) => {
    let result = null;
    const form = h("form", { class: "stack", novalidate: true }, fields);
    const submit = h("button", { type: "button", class: danger ? "primary danger-fill" : "primary", dataset: { test: `${test}-submit` } }, submitText);
    // What cannot be undone (a void, a refund) opens on its way back out, not on its submit.
    const keep = danger ? h("button", { type: "button", dataset: { test: `${test}-cancel` } }, t("common.cancel")) : null;
    const dialog = openDialog({ title, test: `${test}-dialog`, body: [form], actions: [keep, submit].filter(Boolean), onClose: () => resolve(result), safe: keep });
    if (keep) keep.addEventListener("click", dialog.close);
    const send = async (event) => {
      if (event) event.preventDefault();
      dialog.message.show(null);
      clearFieldErrors(form);
      try {
        result = await withApproval(api, (headers) => run(headers, submit), { what: asks });
        dialog.close();
      } catch (error) {
        if (error.cancelled) return;
        if (error.local) return showFieldErrors(form, error.fields);
        const loose = error.fields && error.fields.size ? showFieldErrors(form, error.fields) : [];
        dialog.message.show([error.message, ...loose].join(" · "));
      }
    };
    form.addEventListener("submit", send);
    submit.addEventListener("click", send);
  });
}

// A refusal found before anything is sent: `fields` maps each path to its code, all at once.
function localError(path, code, more = []) {
  return Object.assign(new Error(code), { local: true, fields: new Map([[path, code], ...more]) });
}

// Quick reasons a tap away; the text field takes any other.
function reasonField(choices, placeholder) {
  const input = h("input", { type: "text", maxlength: "200", placeholder, dataset: { test: "reason" } });
  const chips = h(
    "div",
    { class: "chips" },
    choices.map((c) => h("button", { type: "button", class: "choice-chip", onclick: () => (input.value = c) }, c)),
  );
  return { input, element: [field(t("common.reason"), input, "reason"), chips] };
}

export function discountDialog({ api, order }) {
  let kind = "percent";
  const scope = h("select", { dataset: { test: "discount-scope" } }, h("option", { value: "" }, t("order.the_whole_order")), order.items.filter((i) => !i.voidedAt && !i.paid).map((i) => h("option", { value: i.id }, `${i.quantity} × ${i.name}`)));
  const value = h("input", { type: "text", inputmode: "decimal", autocomplete: "off", dataset: { test: "discount-value" } });
  const kinds = h("div", { class: "tabs", role: "tablist" });
  const paintKinds = () =>
    kinds.replaceChildren(
      ...[["percent", t("order.percent")], ["fixed", t("common.amount")]].map(([k, text]) =>
        h("button", { type: "button", role: "tab", "aria-selected": String(k === kind), dataset: { test: `discount-${k}` }, onclick: () => {
          kind = k;
          paintKinds();
        } }, text),
      ),
    );
  paintKinds();
  const reason = reasonField([t("order.staff_meal"), t("order.regular_guest"), t("order.complaint"), t("order.promotion")], t("common.why"));
  return formDialog({
    api,
    title: t("order.discount"),
    test: "discount",
    submitText: t("order.give_the_discount"),
    fields: [field(t("order.discount_on"), scope, "itemId"), kinds, field(t("order.discount_value"), value, "value"), reason.element],
    run: (headers, button) => {
      // Percent in basis points (10 % = 1000); an amount in minor units.
      const cents = kind === "percent" ? parseMoney(value.value, 2) : parseMoney(value.value);
      if (cents === null) throw localError("value", "invalid");
      // A percentage past 100 would take more than the order is worth: said as the limit.
      if (kind === "percent" && cents > 10000) throw localError("value", "percent_over");
      const body = { kind, value: cents, reason: reason.input.value.trim() };
      if (scope.value) body.itemId = scope.value;
      return api.post(paths.orderDiscounts(order.id), body, { label: t("order.giving_the_discount"), button, headers });
    },
  });
}

// Voids one item (`item`) or, without it, the whole order. Whether it was already made decides
// if it counts as waste; it is asked for what the kitchen had.
export function voidDialog({ api, order, item = null }) {
  let made = null;
  const sent = item ? Boolean(item.sentAt) : order.items.some((i) => i.sentAt && !i.voidedAt);
  // Whether the hub will want the kitchen's answer (the owner's setting "ask"); unknown (null)
  // when it cannot be read, and then only the hub says so.
  const asks = sent ? api.get(paths.inventorySettings, { label: t("common.loading") }).then((s) => s.voidMadeDefault === "ask", () => null) : Promise.resolve(false);
  const madeRow = h("div", { class: "tabs", role: "radiogroup", "aria-label": t("order.already_made_title") });
  const paintMade = () =>
    madeRow.replaceChildren(
      h("span", { class: "grow" }, t("order.already_made")),
      ...[[true, t("order.yes_made")], [false, t("order.no_not_made")]].map(([v, text]) =>
        h("button", { type: "button", role: "radio", "aria-checked": String(made === v), "aria-selected": String(made === v), dataset: { test: v ? "was-made" : "not-made" }, onclick: () => {
          made = v;
          paintMade();
          const question = madeRow.parentElement;
          if (question) {
            question.classList.remove("invalid");
            question.querySelector('[data-error-for="wasMade"]').hidden = true;
          }
        } }, text),
      ),
    );
  paintMade();
  const reason = reasonField([t("order.wrong_order"), t("order.guest_changed_their_mind"), t("order.came_back"), t("order.took_too_long")], t("common.why"));
  const what = item ? `${item.quantity} × ${item.name}` : t("order.order_total", { number: order.number, total: formatMoney(order.totalCents) });
  return formDialog({
    api,
    title: item ? t("order.void_item") : t("order.void_order"),
    test: "void",
    danger: true,
    asks: item ? t("approval.void_this_item", { what }) : t("approval.void_this_order", { number: order.number }),
    submitText: item ? t("order.void_the_item") : t("order.void_the_order"),
    // The kitchen's question is a field of its own: a refusal for want of its answer marks it.
    fields: [h("p", {}, t("order.void_q", { what })), sent ? h("div", { class: "field made-question", dataset: { field: "wasMade", test: "made-question" } }, madeRow, h("p", { class: "field-error", dataset: { errorFor: "wasMade" }, hidden: true })) : null, reason.element],
    run: async (headers, button) => {
      // The hub stops at a missing reason before it looks at the kitchen's answer: both are
      // checked here, so a person sees everything missing at the first try.
      if (!reason.input.value.trim()) throw localError("reason", "required", made === null && (await asks) ? [["wasMade", "required"]] : []);
      const body = { reason: reason.input.value.trim() };
      if (made !== null) body.wasMade = made;
      const path = item ? paths.orderItemVoid(order.id, item.id) : paths.orderVoid(order.id);
      return api.post(path, body, { label: t("order.voiding"), button, headers });
    },
  });
}

export function refundDialog({ api, order, payment }) {
  const digits = currencyDigits();
  const left = payment.amountCents - (payment.refundedCents || 0);
  const amount = h("input", { type: "text", inputmode: "decimal", autocomplete: "off", value: moneyInput(left, digits), dataset: { test: "refund-amount" } });
  const reason = reasonField([t("order.guest_complaint"), t("order.charged_twice"), t("order.wrong_amount")], t("common.why"));
  return formDialog({
    api,
    title: (payment.method === "cash" ? t("order.refund_cash") : t("order.refund_card")),
    test: "refund",
    danger: true,
    submitText: t("order.refund"),
    fields: [h("p", {}, t("order.refund_up_to", { amount: formatMoney(left) })), field(t("common.amount"), amount, "amountCents"), reason.element],
    run: async (headers, button) => {
      const cents = parseMoney(amount.value);
      if (cents === null || cents <= 0) throw localError("amountCents", "invalid");
      if (!reason.input.value.trim()) throw localError("reason", "required");
      const result = await api.post(paths.paymentRefunds(payment.id), { amountCents: cents, reason: reason.input.value.trim() }, { label: t("order.refunding"), button, headers });
      return result.order;
    },
  });
}

// Another open order's lines come into this one; that order closes and its table is free.
export function mergeDialog({ api, order }) {
  return new Promise((resolve) => {
    let result = null;
    const list = h("ul", { class: "list" }, h("li", { class: "muted" }, t("order.loading_open")));
    const dialog = openDialog({ title: t("order.merge_into", { number: order.number }), test: "merge-dialog", body: [list], onClose: () => resolve(result) });
    api
      .get(paths.orders({ status: "open" }), { label: t("order.loading_open") })
      .then((orders) => {
        const others = orders.filter((o) => o.id !== order.id);
        if (!others.length) return list.replaceChildren(h("li", { class: "muted" }, t("order.no_other_open_order")));
        list.replaceChildren(
          ...others.map((o) => {
            const b = h("button", { type: "button", dataset: { test: "merge-from", orderId: o.id } }, t("order.order_line", { number: o.number, who: o.tableName || o.customerName || t("common.takeaway"), total: formatMoney(o.totalCents) }));
            b.addEventListener("click", async () => {
              dialog.message.show(null);
              try {
                result = await api.post(paths.orderMerge(order.id), { fromOrderId: o.id }, { label: t("order.merging"), button: b });
                dialog.close();
              } catch (error) {
                dialog.message.show(error.message);
              }
            });
            return h("li", {}, b);
          }),
        );
      })
      .catch((error) => dialog.message.show(error.message));
  });
}

// Leaving `title`'s ticket with `count` unsent lines: answers true when the person discards them,
// false when they are kept as the place's draft.
export function leaveDialog({ title, count }) {
  return confirmDialog({
    title: t("order.keep_this_ticket"),
    text: t("order.draft_text", { title, lines: tn("order.n_unsent_lines", count) }),
    yes: t("order.discard_it"),
    no: t("order.keep_for_later"),
    danger: true,
    test: "draft-leave",
  });
}
