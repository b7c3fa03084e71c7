// The order screen's ticket side: its title, the guests or the customer, the notes, the lines
// with their steppers and kitchen state, the totals (a quote while the ticket has changes, the
// order's own amounts once saved) with the payments, the message line and the actions' box.
// Also what every part of the screen reads of the ticket.
import { h, clear } from "../../lib/dom.js";
import { formatMoney } from "../../lib/money.js";
import { fieldErrorText } from "../../lib/words.js";
import { lineDialog } from "../../components/line_dialog.js";
import { changeText, t, wordsWhenDrawn } from "../../lib/i18n.js";
import { unprintedItems, handledItems, markUnprintedHandled } from "../../lib/unprinted.js";

const KITCHEN = wordsWhenDrawn(() => ({ new: t("common.sent"), preparing: t("common.preparing"), ready: t("common.ready") }));
const STATUS = wordsWhenDrawn(() => ({ paid: t("common.paid"), voided: t("order.voided"), merged: t("order.merged") }));

// What the screen's parts share: the hub's order once saved, the lines on the ticket (sent or
// not), whether they changed since, the live quote, the menu, and for a new dine-in order its
// table ({id, name}) and guests.
export function newTicket() {
  return { order: null, lines: [], dirty: false, quote: null, menu: null, table: null, covers: 2 };
}

export const isOpen = (ticket) => !ticket.order || ticket.order.status === "open";
export const isDineIn = (ticket) => (ticket.order ? ticket.order.type === "dine_in" : Boolean(ticket.table));
export const productsOf = (ticket) => new Map((ticket.menu ? ticket.menu.products : []).map((p) => [p.id, p]));

export function ticketTitle({ order, table }) {
  if (order) return [t("common.order_n", { number: order.number }), order.tableName || (order.type === "takeout" ? t("common.takeaway") : order.type === "delivery" ? t("common.delivery") : null)].filter(Boolean).join(" · ");
  return table ? t("order.new_order_at", { name: table.name }) : t("common.new_takeaway");
}

// The hub's refusal of `live` lines, each field error named by its line's dish.
export function lineErrors(ticket, error, live) {
  if (!error.fields || !error.fields.size) return error.message;
  const products = productsOf(ticket);
  return [...error.fields]
    .map(([path, code]) => {
      const at = /^lines\.(\d+)\./.exec(path);
      const line = at && live[Number(at[1])];
      const name = line ? (products.get(line.productId) || {}).name || t("order.a_line") : null;
      if (name) return `${name}: ${fieldErrorText(path, code)}`;
      // A detail of the order (the customer's name, say) is marked in its own field.
      const input = document.querySelector(`[data-screen="order"] [data-field="${CSS.escape(path)}"]`);
      if (input) {
        input.classList.add("invalid");
        input.setAttribute("aria-invalid", "true");
        input.addEventListener("input", () => { input.classList.remove("invalid"); input.removeAttribute("aria-invalid"); }, { once: true });
      }
      return `${error.message} (${fieldErrorText(path, code, input && input.maxLength > 0 ? { limit: input.maxLength } : {})})`;
    })
    .join(" · ");
}

// `notes` and `customer` are the screen's own inputs, kept across redraws with their box: a field
// moved into a new box would lose the focus while being typed in. `changed()` follows a change
// to the lines, `typed()` one to the details. A sent line offers its void and a payment its
// refund from `actions`, whose box ends the side.
export function ticketSide({ api, ticket, notes, customer, message, actions, changed, typed }) {
  const element = h("aside", { class: "ticket-panel", dataset: { test: "ticket-panel" } });
  const detailsBox = h("div", { class: "stack tight" });
  const open = () => isOpen(ticket);

  const render = () => {
    const { order } = ticket;
    const head = h("header", { class: "ticket-head" }, h("h2", { title: ticketTitle(ticket), dataset: { test: "order-title" } }, ticketTitle(ticket)), order && order.status !== "open" ? h("span", { class: `badge ${order.status}` }, STATUS()[order.status] || order.status) : null);
    const details = [];
    if (isDineIn(ticket)) {
      const count = h("span", { class: "qty", dataset: { test: "covers" } }, String(ticket.covers));
      const step = (delta, text, label) =>
        h("button", { type: "button", class: "step", "aria-label": label, disabled: !open(), onclick: () => {
          ticket.covers = Math.max(1, ticket.covers + delta);
          count.textContent = String(ticket.covers);
          typed();
          actions.render();
        } }, text);
      details.push(h("div", { class: "row covers" }, h("span", { class: "grow" }, t("order.guests")), step(-1, "−", t("common.one_guest_less")), count, step(1, "+", t("common.one_guest_more"))));
    } else details.push(customer);
    details.push(notes);
    notes.disabled = customer.disabled = !open();

    const live = ticket.lines.filter((l) => !l.voided || l.itemId);
    const marks = order && order.status === "open" ? { waiting: unprintedItems(order.id), told: handledItems(order.id) } : { waiting: {}, told: {} };
    const list = live.length
      ? h("ul", { class: "ticket-lines", dataset: { test: "ticket-lines" } }, live.map((line) => lineRow(line, marks)))
      : h("p", { class: "empty small" }, t("order.tap_a_product"));
    clear(detailsBox, details);
    clear(element, head, detailsBox, list, totalsBox(), message, actions.element);
    actions.render();
  };

  // A sent line whose ticket did not print says what to do, outside the line's own button (a tap
  // there voids it): tell the work area in person, then say so here, which marks every line of
  // that area as handled. `marks` name, by item, the area still to tell and the area told.
  const unprintedRow = (line, marks) => {
    if (!line.sent || line.voided || !line.itemId) return null;
    const waiting = marks.waiting[line.itemId];
    if (waiting)
      return h("div", { class: "unprinted-row" },
        h("span", { class: "unprinted", dataset: { test: "unprinted" } }, t("order.not_printed", { area: waiting })),
        h("button", { type: "button", class: "told", dataset: { test: "unprinted-told" }, "aria-label": t("order.told_area_label", { area: waiting }), onclick: () => {
          markUnprintedHandled(ticket.order.id, waiting);
          render();
        } }, t("order.told_area")));
    const told = marks.told[line.itemId];
    return told ? h("div", { class: "unprinted-row handled" }, h("span", { class: "unprinted", dataset: { test: "unprinted-handled" } }, t("order.area_told", { area: told }))) : null;
  };

  const lineRow = (line, marks = { waiting: {}, told: {} }) => {
    const view = line.view || {};
    const product = productsOf(ticket).get(line.productId);
    const name = view.name || (product ? product.name : "…");
    const mods = [
      ...(view.modifiers || []).map((m) => m.name),
      ...(view.ingredients || []).map((i) => changeText(i.change, i.name)),
    ].join(", ");
    const state = line.voided ? t("order.voided") : line.paid ? t("common.paid") : line.sent ? KITCHEN()[line.kitchenStatus] || t("common.sent") : t("common.new");
    const amount = view.subtotalCents === undefined ? "" : formatMoney(view.subtotalCents);
    const controls = [];
    if (open() && !line.sent && !line.voided) {
      controls.push(
        h("button", { type: "button", class: "step", "aria-label": t("common.one_less", { name }), dataset: { test: "less" }, onclick: () => {
          line.quantity -= 1;
          if (line.quantity < 1) ticket.lines = ticket.lines.filter((l) => l !== line);
          changed();
        } }, "−"),
        h("span", { class: "qty" }, String(line.quantity)),
        h("button", { type: "button", class: "step", "aria-label": t("common.one_more", { name }), dataset: { test: "more" }, onclick: () => {
          line.quantity += 1;
          changed();
        } }, "+"),
      );
    } else controls.push(h("span", { class: "qty" }, `${line.quantity} ×`));
    const body = h(
      "button",
      { type: "button", class: "line-body", disabled: !open() || line.voided, onclick: () => lineMenu(line, product), "aria-label": t("order.line_more", { name }) },
      h("span", { class: "line-name" }, name),
      mods ? h("span", { class: "mods" }, mods) : null,
      line.notes ? h("span", { class: "mods note" }, line.notes) : null,
      view.discountCents ? h("span", { class: "mods" }, t("order.discount_minus", { amount: formatMoney(-view.discountCents) })) : null,
    );
    return h(
      "li",
      { class: `ticket-line ${line.voided ? "voided" : ""} ${line.sent ? "sent" : "unsent"}`, dataset: { test: "ticket-line", itemId: line.itemId || "", state } },
      h("div", { class: "line-controls" }, controls),
      body,
      h("div", { class: "line-side" }, h("span", { class: "amount" }, amount), h("span", { class: `line-state ${line.kitchenStatus || ""}` }, state)),
      unprintedRow(line, marks),
    );
  };

  // A tap on a line: change it (not sent yet), take it off, void it (sent), discount it (saved).
  const lineMenu = async (line, product) => {
    if (!line.sent && product) {
      const edited = await lineDialog({ api, product, line: { ...line, options: line.options || (line.view && line.view.options) } });
      if (edited) {
        Object.assign(line, { quantity: edited.quantity, sizeId: edited.sizeId || null, options: edited.options, ingredients: edited.ingredients, notes: edited.notes || null });
        changed();
      }
      return;
    }
    if (line.sent && line.itemId && !line.voided) await actions.voidItem(line);
  };

  const totalsBox = () => {
    const { order, quote } = ticket;
    const rows = [];
    const row = (label, cents, test, cls = "") => rows.push(h("div", { class: `total-row ${cls}` }, h("span", {}, label), h("span", { dataset: { test } }, formatMoney(cents))));
    if (ticket.dirty || !order) {
      if (!quote) return h("div", { class: "totals" });
      row(t("order.subtotal"), quote.subtotalCents, "subtotal");
      for (const tax of quote.taxes) row(quote.taxInclusive ? t("order.tax_included", { name: tax.name }) : tax.name, tax.taxCents, "tax");
      row(t("order.total"), quote.totalCents, "total", "grand");
      if (order) rows.push(h("p", { class: "muted small" }, t("order.not_saved")));
      return h("div", { class: "totals" }, rows);
    }
    row(t("order.subtotal"), order.subtotalCents, "subtotal");
    if (order.discountCents) row(t("order.discount"), -order.discountCents, "discount-amount");
    for (const tax of order.taxes) row(order.taxInclusive ? t("order.tax_included", { name: tax.name }) : tax.name, tax.taxCents, "tax");
    row(t("order.total"), order.totalCents, "total", "grand");
    if (order.paidCents) row(t("common.paid"), order.paidCents, "paid");
    if (order.refundedCents) row(t("order.refunded"), -order.refundedCents, "refunded");
    if (order.status === "open" && order.paidCents) row(t("common.left_to_pay"), order.balanceCents, "balance", "grand");
    if (order.payments && order.payments.length) rows.push(paymentsList(order));
    return h("div", { class: "totals" }, rows);
  };

  const paymentsList = (order) =>
    h(
      "ul",
      { class: "payments", dataset: { test: "payments" } },
      order.payments.map((p) => {
        const refundable = p.amountCents - (p.refundedCents || 0);
        return h(
          "li",
          { class: "row" },
          h("span", { class: "grow" }, `${p.method === "cash" ? t("common.cash") : t("common.card")} ${formatMoney(p.amountCents)}`, p.tipCents ? t("common.plus_tip", { amount: formatMoney(p.tipCents) }) : "", p.refundedCents ? t("order.refunded_part", { amount: formatMoney(-p.refundedCents) }) : ""),
          refundable > 0 ? h("button", { type: "button", dataset: { test: "refund", paymentId: p.id }, onclick: () => actions.refund(p) }, t("order.refund")) : null,
        );
      }),
    );

  return { element, render };
}
