// The register's order screen: the menu on the left (categories, products with photos, search),
// the ticket on the right (lines, covers, notes, live totals) with what can be done with it:
// send to the kitchen, pay, print the bill, discounts, voids, merging another order in.
// Opened as /order?table=<id> (a new order for a table), /order?id=<id> (an existing order) or
// /order (a takeaway).
import { h, clear, messageLine } from "../lib/dom.js";
import { formatMoney } from "../lib/money.js";
import { fieldErrorText } from "../lib/words.js";
import { lineDialog, needsDialog, plainLine } from "../components/line_dialog.js";
import { stockGate } from "../components/stock_gate.js";
import { toast } from "../components/toast.js";
import { newLine, lineFromItem, cartLine, saveLine, sameDish } from "../lib/order_lines.js";
import { draftKey, readDraft, writeDraft, dropDraft, moveDraft } from "../lib/drafts.js";
import { confirmDialog } from "../components/dialog.js";
import { productCard } from "./menu.js";
import { payDialog } from "./pay.js";
import { discountDialog, voidDialog, mergeDialog, refundDialog } from "./order_actions.js";
import { t } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

// Read when drawn, so the words follow the language chosen after this module loaded.
const KITCHEN = () => ({ new: t("rt.sent"), preparing: t("rt.preparing"), ready: t("rt.ready") });

export function orderPage({ api, state }) {
  const params = new URLSearchParams(location.search);
  const page = h("div", { class: "order-layout", dataset: { screen: "order" } });
  const message = messageLine();
  let order = null; // the hub's order, once saved
  let lines = [];
  let dirty = false;
  let quote = null;
  let menu = null;
  let categoryId = null;
  let table = null; // {id, name} for a new dine-in order
  let covers = 2;
  const notes = h("input", { type: "text", placeholder: t("rt.order_notes"), "aria-label": t("rt.order_notes"), maxlength: "500", dataset: { test: "order-notes" } });
  const customer = h("input", { type: "text", placeholder: t("rt.customer_name"), "aria-label": t("rt.customer_name"), maxlength: "100", dataset: { test: "customer" } });
  const search = h("input", { type: "search", placeholder: t("rt.search_the_menu"), "aria-label": t("rt.search_the_menu"), dataset: { test: "order-search" } });
  const menuPane = h("section", { class: "order-menu" });
  const ticketPane = h("aside", { class: "ticket-panel", dataset: { test: "ticket-panel" } });
  // Kept across redraws: a field moved into a new box would lose the focus while being typed in.
  const detailsBox = h("div", { class: "stack tight" });
  page.append(menuPane, ticketPane);

  const open = () => !order || order.status === "open";
  const products = () => new Map((menu ? menu.products : []).map((p) => [p.id, p]));
  // --- the draft: every change to the ticket is kept in this device's storage until saved
  const here = () => draftKey({ orderId: order ? order.id : params.get("id"), tableId: table ? table.id : params.get("table") });
  const keepDraft = () => writeDraft(here(), { lines, notes: notes.value, customer: customer.value, covers });
  const unsaved = () => dirty && (lines.some((l) => !l.sent && !l.voided && !l.itemId) || Boolean(notes.value.trim() || customer.value.trim()) || Boolean(order));
  const touch = () => {
    dirty = true;
    keepDraft();
    requote();
    renderTicket();
  };
  const typed = () => {
    dirty = true;
    keepDraft();
  };
  notes.addEventListener("input", typed);
  customer.addEventListener("input", typed);
  // Brings back what was rung up here and not saved (a reload, a crash, a tap elsewhere).
  let restored = false;
  const restoreDraft = () => {
    if (restored || !open()) return;
    restored = true;
    const draft = readDraft(here());
    if (!draft) return;
    const unsentItems = new Set(order ? order.items.filter((i) => !i.sentAt && !i.voidedAt).map((i) => i.id) : []);
    const kept = draft.lines.filter((l) => !l.itemId || unsentItems.has(l.itemId));
    lines = [...lines.filter((l) => l.sent || l.voided || !kept.some((k) => k.itemId === l.itemId)), ...kept];
    if (draft.notes) notes.value = draft.notes;
    if (draft.customer) customer.value = draft.customer;
    if (draft.covers) covers = draft.covers;
    dirty = true;
    requote();
    renderTicket();
    toast(t("rt.the_unsent_ticket_is_back"), { test: "draft-restored" });
  };

  // --- the menu side
  const renderMenu = () => {
    if (!menu) return clear(menuPane, h("p", { class: "muted" }, t("ot.loading_the_menu")));
    const categories = [...menu.categories].sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
    if (!categories.length) return clear(menuPane, h("p", { class: "empty" }, t("rt.the_menu_is_empty_a_manager_adds_products_in_the")));
    if (!categories.some((c) => c.id === categoryId)) categoryId = categories[0].id;
    const query = search.value.trim().toLocaleLowerCase();
    const shown = menu.products
      .filter((p) => (query ? p.name.toLocaleLowerCase().includes(query) : p.categoryId === categoryId))
      .sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
    const tabs = h(
      "div",
      { class: "tabs", role: "tablist" },
      categories.map((c) =>
        h("button", { role: "tab", style: `--swatch: ${c.color || "transparent"}`, class: "swatch", "aria-selected": String(!query && c.id === categoryId), dataset: { categoryId: c.id }, onclick: () => { search.value = ""; categoryId = c.id; renderMenu(); } }, c.name),
      ),
    );
    clear(
      menuPane,
      search,
      tabs,
      shown.length
        ? h("div", { class: "products", dataset: { test: "order-products" } }, shown.map((p) => productCard(api, p, { onPick: open() ? pick : null })))
        : h("p", { class: "empty" }, t("rt.nothing_here")),
    );
  };
  search.addEventListener("input", () => menu && renderMenu());
  // Enter adds the first dish found, so a search is rung up without leaving the keyboard.
  search.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || !menu || !search.value.trim()) return;
    event.preventDefault();
    const first = menuPane.querySelector('[data-test="product"]:not(:disabled)');
    if (first) first.click();
  });

  const pick = async (product) => {
    if (!open()) return;
    let cart = plainLine(product);
    if (needsDialog(product)) {
      cart = await lineDialog({ api, product });
      if (!cart) return;
    }
    const same = lines.find((l) => !l.sent && !l.voided && sameDish(l, cart));
    if (same) same.quantity += cart.quantity;
    else lines.push(newLine(cart));
    touch();
  };

  // --- totals: a quote while the ticket has changes; the order's own amounts once saved
  let quoting = 0;
  let quoteTimer = null;
  const requote = () => {
    clearTimeout(quoteTimer);
    quoteTimer = setTimeout(runQuote, 120);
  };
  const runQuote = async () => {
    const mine = ++quoting;
    const live = lines.filter((l) => !l.voided);
    if (!live.length) {
      quote = null;
      return renderTicket();
    }
    try {
      const answer = await api.post(paths.orderQuote, { lines: live.map(cartLine) }, { label: t("rt.updating_the_total") });
      if (mine !== quoting) return;
      quote = answer;
      live.forEach((l, i) => {
        if (!l.sent) l.view = answer.lines[i];
      });
      message.show(null);
    } catch (error) {
      if (mine !== quoting) return;
      quote = null;
      message.show(lineErrors(error, live));
    }
    renderTicket();
  };
  const lineErrors = (error, live) => {
    if (!error.fields || !error.fields.size) return error.message;
    return [...error.fields]
      .map(([path, code]) => {
        const at = /^lines\.(\d+)\./.exec(path);
        const line = at && live[Number(at[1])];
        const name = line ? (products().get(line.productId) || {}).name || t("rt.a_line") : null;
        return name ? `${name}: ${fieldErrorText(path, code)}` : `${error.message} (${fieldErrorText(path, code)})`;
      })
      .join(" · ");
  };

  // --- the ticket side
  const title = () => {
    if (order) return [t("rt_t.order_n", { number: order.number }), order.tableName || (order.type === "takeout" ? t("rt.takeaway") : order.type === "delivery" ? t("rt.delivery") : null)].filter(Boolean).join(" · ");
    return table ? t("rt_t.new_order_at", { name: table.name }) : t("rt.new_takeaway");
  };
  const dineIn = () => (order ? order.type === "dine_in" : Boolean(table));

  const renderTicket = () => {
    const head = h("header", { class: "ticket-head" }, h("h2", { dataset: { test: "order-title" } }, title()), order && order.status !== "open" ? h("span", { class: `badge ${order.status}` }, STATUS()[order.status] || order.status) : null);
    const details = [];
    if (dineIn()) {
      const count = h("span", { class: "qty", dataset: { test: "covers" } }, String(covers));
      const step = (delta, text, label) =>
        h("button", { type: "button", class: "step", "aria-label": label, disabled: !open(), onclick: () => {
          covers = Math.max(1, covers + delta);
          count.textContent = String(covers);
          typed();
          renderActions();
        } }, text);
      details.push(h("div", { class: "row covers" }, h("span", { class: "grow" }, t("rt.guests")), step(-1, "−", t("rt.one_guest_less")), count, step(1, "+", t("rt.one_guest_more"))));
    } else details.push(customer);
    details.push(notes);
    notes.disabled = customer.disabled = !open();

    const live = lines.filter((l) => !l.voided || l.itemId);
    const list = live.length
      ? h("ul", { class: "ticket-lines", dataset: { test: "ticket-lines" } }, live.map(lineRow))
      : h("p", { class: "empty small" }, t("rt.tap_a_product_to_add_it"));
    clear(detailsBox, details);
    clear(ticketPane, head, detailsBox, list, totalsBox(), message, actionsBox);
    renderActions();
  };

  const lineRow = (line) => {
    const view = line.view || {};
    const product = products().get(line.productId);
    const name = view.name || (product ? product.name : "…");
    const mods = [
      ...(view.modifiers || []).map((m) => m.name),
      ...(view.ingredients || []).map((i) => `${i.change === "remove" ? t("ot.no") : t("rt.extra")} ${i.name}`),
    ].join(", ");
    const state = line.voided ? t("rt.voided") : line.paid ? t("rt.paid") : line.sent ? KITCHEN()[line.kitchenStatus] || t("rt.sent") : t("rt.new");
    const amount = view.subtotalCents === undefined ? "" : formatMoney(view.subtotalCents);
    const controls = [];
    if (open() && !line.sent && !line.voided) {
      controls.push(
        h("button", { type: "button", class: "step", "aria-label": t("rt_t.one_less", { name }), dataset: { test: "less" }, onclick: () => {
          line.quantity -= 1;
          if (line.quantity < 1) lines = lines.filter((l) => l !== line);
          touch();
        } }, "−"),
        h("span", { class: "qty" }, String(line.quantity)),
        h("button", { type: "button", class: "step", "aria-label": t("rt_t.one_more", { name }), dataset: { test: "more" }, onclick: () => {
          line.quantity += 1;
          touch();
        } }, "+"),
      );
    } else controls.push(h("span", { class: "qty" }, `${line.quantity} ×`));
    const body = h(
      "button",
      { type: "button", class: "line-body", disabled: !open() || line.voided, onclick: () => lineMenu(line, product), "aria-label": t("rt2.line_more", { name }) },
      h("span", { class: "line-name" }, name),
      mods ? h("span", { class: "mods" }, mods) : null,
      line.notes ? h("span", { class: "mods note" }, line.notes) : null,
      view.discountCents ? h("span", { class: "mods" }, t("rt_t.discount_minus", { amount: formatMoney(view.discountCents) })) : null,
    );
    return h(
      "li",
      { class: `ticket-line ${line.voided ? "voided" : ""} ${line.sent ? "sent" : "unsent"}`, dataset: { test: "ticket-line", itemId: line.itemId || "", state } },
      h("div", { class: "line-controls" }, controls),
      body,
      h("div", { class: "line-side" }, h("span", { class: "amount" }, amount), h("span", { class: `line-state ${line.kitchenStatus || ""}` }, state)),
    );
  };

  // A tap on a line: change it (not sent yet), take it off, void it (sent), discount it (saved).
  const lineMenu = async (line, product) => {
    if (!line.sent && product) {
      const edited = await lineDialog({ api, product, line: { ...line, options: line.options || (line.view && line.view.options) } });
      if (edited) {
        Object.assign(line, { quantity: edited.quantity, sizeId: edited.sizeId || null, options: edited.options, ingredients: edited.ingredients, notes: edited.notes || null });
        touch();
      }
      return;
    }
    if (line.sent && line.itemId && !line.voided) await actions.voidItem(line);
  };

  const totalsBox = () => {
    const rows = [];
    const row = (label, cents, test, cls = "") => rows.push(h("div", { class: `total-row ${cls}` }, h("span", {}, label), h("span", { dataset: { test } }, formatMoney(cents))));
    if (dirty || !order) {
      if (!quote) return h("div", { class: "totals" });
      row(t("rt.subtotal"), quote.subtotalCents, "subtotal");
      for (const tax of quote.taxes) row(quote.taxInclusive ? t("rt.tax_included", { name: tax.name }) : tax.name, tax.taxCents, "tax");
      row(t("rt.total"), quote.totalCents, "total", "grand");
      if (order) rows.push(h("p", { class: "muted small" }, t("rt.not_saved_yet_sending_or_paying_saves_it")));
      return h("div", { class: "totals" }, rows);
    }
    row(t("rt.subtotal"), order.subtotalCents, "subtotal");
    if (order.discountCents) row(t("rt.discount"), -order.discountCents, "discount-amount");
    for (const tax of order.taxes) row(order.taxInclusive ? t("rt.tax_included", { name: tax.name }) : tax.name, tax.taxCents, "tax");
    row(t("rt.total"), order.totalCents, "total", "grand");
    if (order.paidCents) row(t("rt.paid"), order.paidCents, "paid");
    if (order.refundedCents) row(t("rt.refunded"), order.refundedCents, "refunded");
    if (order.status === "open" && order.paidCents) row(t("rt.left_to_pay"), order.balanceCents, "balance", "grand");
    if (order.payments && order.payments.length) rows.push(paymentsList());
    return h("div", { class: "totals" }, rows);
  };

  const paymentsList = () =>
    h(
      "ul",
      { class: "payments", dataset: { test: "payments" } },
      order.payments.map((p) => {
        const refundable = p.amountCents - (p.refundedCents || 0);
        return h(
          "li",
          { class: "row" },
          h("span", { class: "grow" }, `${p.method === "cash" ? t("rt.cash") : t("rt.card")} ${formatMoney(p.amountCents)}`, p.tipCents ? t("rt_t.plus_tip", { amount: formatMoney(p.tipCents) }) : "", p.refundedCents ? t("rt_t.refunded_part", { amount: formatMoney(p.refundedCents) }) : ""),
          refundable > 0 ? h("button", { type: "button", dataset: { test: "refund", paymentId: p.id }, onclick: () => actions.refund(p) }, t("rt.refund")) : null,
        );
      }),
    );

  const actionsBox = h("div", { class: "ticket-actions" });
  const button = (text, test, run, cls = "") => {
    const b = h("button", { type: "button", class: cls, dataset: { test } }, text);
    b.addEventListener("click", () => run(b).catch(report));
    return b;
  };
  const renderActions = () => {
    const unsent = lines.some((l) => !l.sent && !l.voided);
    const any = lines.some((l) => !l.voided);
    const items = [];
    if (open()) {
      items.push(button(t("rt.send"), "send", actions.send, "primary big"));
      items.push(button(t("rt.pay"), "pay", actions.pay, "primary big pay"));
      items.push(button(t("rt.print_bill"), "print-bill", actions.printBill));
      items.push(button(t("rt.discount"), "discount", actions.discount));
      if (order) items.push(button(t("rt.merge"), "merge", actions.merge));
      if (order) items.push(button(t("rt.void_order"), "void-order", actions.voidOrder, "danger"));
      if (dirty && order) items.push(button(t("ot.save"), "save", actions.saveOnly));
    } else {
      items.push(button(t("rt.print_receipt"), "print-receipt", actions.printBill));
    }
    clear(actionsBox, items);
    const send = actionsBox.querySelector('[data-test="send"]');
    if (send) send.disabled = !unsent;
    for (const test of ["pay", "print-bill", "discount"]) {
      const b = actionsBox.querySelector(`[data-test="${test}"]`);
      if (b) b.disabled = !any;
    }
  };

  const report = (error) => {
    if (!error || error.cancelled) return;
    message.show(error.fields && error.fields.size ? lineErrors(error, lines.filter((l) => !l.voided)) : error.message);
  };

  // --- saving: POST a new order, PUT an existing one's details and unsent lines
  const save = async (button) => {
    if (order && !dirty) return order;
    const live = lines.filter((l) => !l.voided);
    if (!live.length) throw new Error(t("rt.add_something_to_the_order_first"));
    const body = { type: order ? order.type : table ? "dine_in" : "takeout", lines: live.map(saveLine) };
    if (body.type === "dine_in") {
      body.tableId = order ? order.tableId : table.id;
      body.covers = covers;
    }
    const name = customer.value.trim();
    if (body.type !== "dine_in" && name) body.customer = { name };
    if (notes.value.trim()) body.notes = notes.value.trim();
    const saved = order
      ? await api.put(paths.order(order.id), body, { label: t("rt.saving_the_order"), button })
      : await api.post(paths.orders(), body, { label: t("rt.saving_the_order"), button });
    adopt(saved);
    return saved;
  };
  const adopt = (saved) => {
    if (dirty) {
      // What was saved is the hub's now; the draft of the place it was rung up at goes.
      dropDraft(here());
      if (table) dropDraft(draftKey({ tableId: table.id }));
    }
    order = saved;
    dirty = false;
    quote = null;
    covers = saved.covers || covers;
    lines = saved.items.map(lineFromItem);
    notes.value = saved.notes || "";
    customer.value = (saved.customer && saved.customer.name) || "";
    if (params.get("id") !== saved.id) {
      params.set("id", saved.id);
      params.delete("table");
      history.replaceState({}, "", `/order?${params}`);
    }
    renderTicket();
  };

  const withStock = (run) => stockGate(api, run);

  const printErrors = (errors) => {
    for (const e of errors || []) toast(`${e.printerName}: ${e.message}`, { kind: "warn", test: "print-error" });
  };

  const actions = {
    saveOnly: async (b) => {
      await save(b);
      toast(t("rt.saved"));
    },
    send: async (b) => {
      message.show(null);
      const saved = await save(b);
      const result = await withStock((headers, confirmLowStock) =>
        api.post(paths.orderSend(saved.id), { confirmLowStock }, { label: t("rt.sending_to_the_kitchen"), button: b, headers }),
      );
      adopt(result.order);
      printErrors(result.printErrors);
      toast(t("rt_t.sent_to_kitchen", { number: result.order.number }), { test: "sent" });
      if (result.eightySixed && result.eightySixed.length) toast(t("rt.some_products_just_sold_out"), { kind: "warn" });
      if (result.order.type === "dine_in" && state.open) state.open("/floor");
    },
    pay: async (b) => {
      message.show(null);
      const saved = await save(b);
      const done = await payDialog({ api, order: saved, withStock });
      if (!done) return;
      adopt(done.order);
      printErrors(done.printErrors);
      if (done.order.status !== "open" && state.open) state.open("/floor");
    },
    printBill: async (b) => {
      message.show(null);
      const saved = open() ? await save(b) : order;
      await api.post(paths.orderReceipt(saved.id), undefined, { label: open() ? t("rt.printing_the_bill") : t("rt.printing_the_receipt"), button: b });
      toast(open() ? t("rt.bill_printed") : t("rt.receipt_printed"), { test: "printed" });
    },
    discount: async () => {
      const saved = await save();
      const result = await discountDialog({ api, order: saved });
      if (result) adopt(result);
    },
    voidItem: async (line) => {
      const result = await voidDialog({ api, order, item: line.view });
      if (result) adopt(result);
    },
    voidOrder: async () => {
      const result = await voidDialog({ api, order });
      if (!result) return;
      toast(t("rt_t.voided_n", { number: result.number }));
      if (state.open) state.open("/floor");
    },
    merge: async () => {
      const saved = await save();
      const result = await mergeDialog({ api, order: saved });
      if (result) adopt(result);
    },
    refund: async (payment) => {
      const result = await refundDialog({ api, order, payment });
      if (result) adopt(result);
    },
  };

  // --- loading
  // The menu is kept for the frame's life and dropped when the hub says it changed (or asks for a
  // resync), so the next order opens without fetching and reading it again.
  const watchMenu = () => {
    const stream = state.stream;
    if (!stream || state.menuStream === stream) return;
    state.menuStream = stream;
    state.menu = null;
    stream.onEvent((event) => {
      if (event.topic === "menu") state.menu = null;
    });
    stream.onResync(() => (state.menu = null));
  };
  const watched = () => Boolean(state.stream) && state.menuStream === state.stream;
  const keepMenu = (fetched) => {
    menu = fetched;
    if (watched()) state.menu = fetched;
  };

  const load = async () => {
    try {
      watchMenu();
      if (!menu && watched() && state.menu) menu = state.menu;
      const id = params.get("id");
      const tableId = params.get("table");
      const [nextMenu, loaded, floor] = await Promise.all([
        menu ? menu : api.get(paths.menu, { label: t("ot.loading_the_menu") }),
        id ? api.get(paths.order(id), { label: t("rt.loading_the_order") }) : null,
        !id && tableId ? api.get(paths.floor, { label: t("rt.loading_the_table") }) : null,
      ]);
      keepMenu(nextMenu);
      if (floor) {
        const found = floor.tables.find((t) => t.id === tableId);
        if (found && found.openOrderId) {
          // The table got an order elsewhere meanwhile: a draft rung up for the table joins it.
          if (!readDraft(draftKey({ orderId: found.openOrderId }))) moveDraft(draftKey({ tableId }), draftKey({ orderId: found.openOrderId }));
          return reopen(found.openOrderId);
        }
        table = found ? { id: found.id, name: found.name } : null;
        if (found) covers = Math.min(found.seats || 2, 2) || 2;
      }
      if (loaded) {
        if (dirty && order) {
          // Someone else changed it (the kitchen, a payment): keep what is typed here, take the
          // kitchen's progress and the amounts.
          order = loaded;
          for (const l of lines) {
            const item = l.itemId && loaded.items.find((i) => i.id === l.itemId);
            if (item) Object.assign(l, { kitchenStatus: item.kitchenStatus, paid: item.paid, voided: Boolean(item.voidedAt) });
          }
          renderTicket();
        } else adopt(loaded);
      } else renderTicket();
      renderMenu();
      restoreDraft();
    } catch (error) {
      clear(ticketPane, message, h("button", { onclick: load }, t("rt.try_again")));
      message.show(error.message);
    }
  };
  const reopen = (id) => {
    params.set("id", id);
    params.delete("table");
    history.replaceState({}, "", `/order?${params}`);
    return load();
  };
  const reloadMenu = async () => {
    if (watched() && state.menu === menu) return; // nothing changed on the menu since
    try {
      keepMenu(await api.get(paths.menu, { label: t("ot.loading_the_menu") }));
      renderMenu();
    } catch {
      // the menu on screen stays; the next change tries again
    }
  };

  renderMenu();
  renderTicket();
  load();
  // Leaving with unsent lines keeps them as this place's draft unless the person discards them.
  const beforeLeave = async () => {
    if (!unsaved()) return;
    const count = lines.filter((l) => !l.sent && !l.voided).length;
    const discard = await confirmDialog({
      title: t("rt.keep_this_ticket"),
      text: t("rt_t.draft_text", { title: title(), lines: count === 1 ? t("rt.1_unsent_line") : t("rt_t.n_unsent_lines", { n: count }) }),
      yes: t("rt.discard_it"),
      no: t("rt.keep_for_later"),
      danger: true,
      test: "draft-leave",
    });
    if (discard) {
      dropDraft(here());
      dirty = false;
    }
  };

  return {
    element: page,
    beforeLeave,
    topics: ["orders", "menu"],
    reload: () => {
      reloadMenu();
      if (order) load();
    },
  };
}

// Read when drawn, so the words follow the language chosen after this module loaded.
const STATUS = () => ({ paid: t("rt.paid"), voided: t("rt.voided"), merged: t("rt.merged") });
