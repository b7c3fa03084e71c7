// The order screen's actions: send to the kitchen, pay, print the bill (or, once closed, the
// receipt), a discount, merging another order in, voiding the order or a line, a refund, and
// saving changes without sending. Each saves the ticket first where the hub needs the order;
// `save(button)` and `adopt(order)` are the screen's. A refusal shows in `message`.
import { h, clear } from "../../lib/dom.js";
import { stockGate } from "../../components/stock_gate.js";
import { toast } from "../../components/toast.js";
import { paths } from "../../lib/paths.js";
import { payDialog } from "../pay.js";
import { unsavedOrder } from "./unsaved_order.js";
import { cartLine } from "../../lib/order_lines.js";
import { discountDialog, voidDialog, mergeDialog, refundDialog } from "./dialogs.js";
import { isOpen, lineErrors } from "./ticket.js";
import { t } from "../../lib/i18n.js";
import { printFailureText } from "../../lib/print_failures.js";
import { sentText } from "../../lib/sent_areas.js";
import { keepUnprinted, forgetUnprinted } from "../../lib/unprinted.js";

export function orderActions({ api, state, ticket, message, save, adopt }) {
  const element = h("div", { class: "ticket-actions" });
  const open = () => isOpen(ticket);

  const report = (error) => {
    if (!error || error.cancelled) return;
    message.show(error.fields && error.fields.size ? lineErrors(ticket, error, ticket.lines.filter((l) => !l.voided)) : error.message);
  };
  const button = (text, test, run, cls = "") => {
    const b = h("button", { type: "button", class: cls, dataset: { test } }, text);
    b.addEventListener("click", () => run(b).catch(report));
    return b;
  };

  const withStock = (run) => stockGate(api, run);

  // Each failed print in words, with the work areas that did not get their ticket. After a send
  // (`sent`, its answer) the lines whose ticket did not print are marked.
  const printErrors = async (errors, sent = null) => {
    if (!errors || !errors.length) return;
    const [stations, printers] = await Promise.all([
      api.get(paths.stations, { label: t("common.loading_stations") }).catch(() => []),
      sent ? api.get(paths.printers, { label: t("printers.loading_the_printers") }).catch(() => []) : [],
    ]);
    if (sent) keepUnprinted(sent, stations, printers);
    for (const e of errors) toast(printFailureText(e, stations), { kind: "warn", test: "print-error" });
  };

  const actions = {
    saveOnly: async (b) => {
      await save(b);
      toast(t("order.saved"));
    },
    send: async (b) => {
      message.show(null);
      const saved = await save(b);
      const result = await withStock((headers, confirmLowStock) =>
        api.post(paths.orderSend(saved.id), { confirmLowStock }, { label: t("common.sending_to_kitchen"), button: b, headers }),
      );
      // The marks are kept before the order is drawn and the floor opens, so both show them; a
      // failure is said instead of the success, never under it.
      await printErrors(result.printErrors, result);
      adopt(result.order);
      if (!(result.printErrors && result.printErrors.length)) toast(sentText(result, await api.get(paths.stations, { label: t("common.loading_stations") }).catch(() => [])), { test: "sent" });
      if (result.eightySixed && result.eightySixed.length) toast(t("order.just_sold_out"), { kind: "warn" });
      if (result.order.type === "dine_in" && state.open) state.open("/floor");
    },
    // A new ticket is paid from its quote and saved only as the first payment is taken.
    pay: async (b) => {
      message.show(null);
      const fresh = !ticket.order;
      const live = ticket.lines.filter((l) => !l.voided);
      if (fresh && !live.length) throw new Error(t("order.empty_ticket"));
      const order = fresh ? unsavedOrder(await api.post(paths.orderQuote, { lines: live.map(cartLine) }, { label: t("order.updating_the_total"), button: b })) : await save(b);
      const done = await payDialog({ api, order, withStock, create: fresh ? save : null });
      if (!done) return;
      adopt(done.order);
      printErrors(done.printErrors);
      if (done.order.status !== "open" && state.open) state.open("/floor");
    },
    printBill: async (b) => {
      message.show(null);
      const saved = open() ? await save(b) : ticket.order;
      await api.post(paths.orderReceipt(saved.id), undefined, { label: open() ? t("order.printing_the_bill") : t("common.printing_the_receipt"), button: b });
      toast(open() ? t("common.bill_printed") : t("common.receipt_printed"), { test: "printed" });
    },
    discount: async () => {
      const saved = await save();
      const result = await discountDialog({ api, order: saved });
      if (result) adopt(result);
    },
    voidItem: async (line) => {
      const result = await voidDialog({ api, order: ticket.order, item: line.view });
      if (result) adopt(result);
    },
    voidOrder: async () => {
      const result = await voidDialog({ api, order: ticket.order });
      if (!result) return;
      forgetUnprinted(result.id);
      toast(t("order.voided_n", { number: result.number }));
      if (state.open) state.open("/floor");
    },
    merge: async () => {
      const saved = await save();
      const result = await mergeDialog({ api, order: saved });
      if (result) adopt(result);
    },
    refund: async (payment) => {
      const result = await refundDialog({ api, order: ticket.order, payment });
      if (result) adopt(result);
    },
  };

  const render = () => {
    const { lines, order } = ticket;
    const unsent = lines.some((l) => !l.sent && !l.voided);
    const any = lines.some((l) => !l.voided);
    const items = [];
    if (open()) {
      items.push(button(t("order.send"), "send", actions.send, "primary big"));
      items.push(button(t("order.pay"), "pay", actions.pay, "primary big pay"));
      items.push(button(t("order.print_bill"), "print-bill", actions.printBill));
      items.push(button(t("order.discount"), "discount", actions.discount));
      if (order) items.push(button(t("order.merge"), "merge", actions.merge));
      if (order) items.push(button(t("order.void_order"), "void-order", actions.voidOrder, "danger"));
      if (ticket.dirty && order) items.push(button(t("common.save"), "save", actions.saveOnly));
    } else {
      items.push(button(t("common.print_receipt"), "print-receipt", actions.printBill));
    }
    // Send and Pay first; the others share a row of their own beside the menu.
    clear(element, items.slice(0, 2), open() ? h("div", { class: "ticket-more" }, items.slice(2)) : items.slice(2));
    const send = element.querySelector('[data-test="send"]');
    if (send) send.disabled = !unsent;
    for (const test of ["pay", "print-bill", "discount"]) {
      const b = element.querySelector(`[data-test="${test}"]`);
      if (b) b.disabled = !any;
    }
  };

  return { element, render, voidItem: actions.voidItem, refund: actions.refund };
}
