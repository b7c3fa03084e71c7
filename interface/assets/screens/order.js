// The register's order screen: the menu on the left (categories, products with photos, search),
// the ticket on the right (lines, covers, notes, live totals) with what can be done with it:
// send to the kitchen, pay, print the bill, discounts, voids, merging another order in.
// Opened as /order?table=<id> (a new order for a table), /order?id=<id> (an existing order) or
// /order (a takeaway). The sides, the actions and the dialogs are in `order/`; this module keeps
// the ticket: its draft on this device, its live quote, saving it and loading it.
import { noteLimit } from "../lib/limit_note.js";
import { h, clear, messageLine } from "../lib/dom.js";
import { lineDialog, needsDialog, plainLine } from "../components/line_dialog.js";
import { toast } from "../components/toast.js";
import { newLine, lineFromItem, cartLine, saveLine, sameDish } from "../lib/order_lines.js";
import { draftKey, readDraft, writeDraft, dropDraft, moveDraft } from "../lib/drafts.js";
import { forgetUnprinted } from "../lib/unprinted.js";
import { paths } from "../lib/paths.js";
import { newTicket, isOpen, ticketTitle, lineErrors, ticketSide } from "./order/ticket.js";
import { menuSide, keptMenu } from "./order/menu_side.js";
import { quickLine } from "./order/quick_line.js";
import { orderActions } from "./order/actions.js";
import { leaveDialog } from "./order/dialogs.js";
import { t } from "../lib/i18n.js";

export function orderPage({ api, state }) {
  const params = new URLSearchParams(location.search);
  const page = h("div", { class: "order-layout", dataset: { screen: "order" } });
  const message = messageLine();
  const ticket = newTicket();
  const { notes, customer } = ticketFields();
  const open = () => isOpen(ticket);
  const redraw = () => ticketView.render();

  const quote = ticketQuote({ api, ticket, message, redraw });
  const draft = ticketDraft({ ticket, params, notes, customer, open, requote: quote.requote, redraw });
  // A change to the lines that leaves the quick bar as drawn, so a note typed there keeps its focus.
  const linesChanged = () => {
    ticket.dirty = true;
    draft.keep();
    quote.requote();
    redraw();
  };
  const touch = () => {
    linesChanged();
    quick.follow(ticket.lines);
    quick.refresh();
  };
  const { quick, pick } = lineTaking({ api, ticket, open, touch, linesChanged });
  const { save, adopt } = ticketSaving({ api, ticket, params, notes, customer, draft, quick, redraw });

  const actions = orderActions({ api, state, ticket, message, save, adopt });
  const ticketView = ticketSide({ api, ticket, notes, customer, message, actions, changed: touch, typed: draft.typed });
  const menuView = menuSide({ api, ticket, pick, quick: quick.element });
  page.append(menuView.element, ticketView.element);
  const loading = ticketLoading({ api, state, ticket, params, message, adopt, restoreDraft: draft.restore, ticketView, menuView });

  menuView.render();
  ticketView.render();
  loading.load();
  // Leaving with unsent lines keeps them as this place's draft unless the person discards them.
  const beforeLeave = async () => {
    if (!draft.unsaved()) return;
    const count = ticket.lines.filter((l) => !l.sent && !l.voided).length;
    if (await leaveDialog({ title: ticketTitle(ticket), count })) {
      dropDraft(draft.here());
      ticket.dirty = false;
    }
  };

  return {
    element: page,
    beforeLeave,
    topics: ["orders", "menu"],
    // A ticket whose total could not be asked for (the hub was away) asks again.
    reload: () => {
      loading.reloadMenu();
      if (ticket.order) loading.load();
      if (ticket.dirty && !ticket.quote) quote.requote();
    },
  };
}

// The order's own fields beside its lines: its notes and, for a takeaway, the customer's name.
function ticketFields() {
  const notes = h("input", { type: "text", placeholder: t("order.order_notes"), "aria-label": t("order.order_notes"), maxlength: "500", dataset: { test: "order-notes" } });
  // At most the hub's 80 characters; a character outside the basic plane counts twice here and
  // once at the hub, so the field never lets through what the hub refuses.
  const customer = h("input", { type: "text", placeholder: t("order.customer_name"), "aria-label": t("order.customer_name"), maxlength: "80", dataset: { test: "customer", field: "customer.name" } });
  return { notes, customer };
}

// The draft: every change to the ticket is kept in this device's storage until saved.
function ticketDraft({ ticket, params, notes, customer, open, requote, redraw }) {
  const here = () => draftKey({ orderId: ticket.order ? ticket.order.id : params.get("id"), tableId: ticket.table ? ticket.table.id : params.get("table") });
  const keep = () => writeDraft(here(), { lines: ticket.lines, notes: notes.value, customer: customer.value, covers: ticket.covers });
  const unsaved = () => ticket.dirty && (ticket.lines.some((l) => !l.sent && !l.voided && !l.itemId) || Boolean(notes.value.trim() || customer.value.trim()) || Boolean(ticket.order));
  const typed = () => {
    ticket.dirty = true;
    keep();
  };
  notes.addEventListener("input", typed);
  customer.addEventListener("input", typed);
  const customerLimit = noteLimit(customer);
  // Brings back what was rung up here and not saved (a reload, a crash, a tap elsewhere).
  let restored = false;
  const restore = () => {
    if (restored || !open()) return;
    restored = true;
    const draft = readDraft(here());
    if (!draft) return;
    const { order } = ticket;
    const unsentItems = new Set(order ? order.items.filter((i) => !i.sentAt && !i.voidedAt).map((i) => i.id) : []);
    const kept = draft.lines.filter((l) => !l.itemId || unsentItems.has(l.itemId));
    ticket.lines = [...ticket.lines.filter((l) => l.sent || l.voided || !kept.some((k) => k.itemId === l.itemId)), ...kept];
    if (draft.notes) notes.value = draft.notes;
    if (draft.customer) customer.value = draft.customer;
    customerLimit();
    if (draft.covers) ticket.covers = draft.covers;
    ticket.dirty = true;
    requote();
    redraw();
    toast(t("order.unsent_back"), { test: "draft-restored" });
  };
  return { here, keep, unsaved, typed, restore };
}

// A tap on a dish: its line rung up (through its dialog when it has choices to make) and the bar
// of its quick changes, whose dialog is a tap away there.
function lineTaking({ api, ticket, open, touch, linesChanged }) {
  const quick = quickLine({
    changed: () => touch(),
    typed: linesChanged,
    more: async (line, product) => {
      const edited = await lineDialog({ api, product, line: { ...line, options: line.options || (line.view && line.view.options) } });
      if (!edited) return;
      Object.assign(line, { quantity: edited.quantity, sizeId: edited.sizeId || null, options: edited.options, ingredients: edited.ingredients, notes: edited.notes || null });
      touch();
    },
  });
  const pick = async (product) => {
    if (!open()) return;
    let cart = plainLine(product);
    if (needsDialog(product)) {
      cart = await lineDialog({ api, product, addsItself: true });
      if (!cart) return;
    }
    let line = ticket.lines.find((l) => !l.sent && !l.voided && sameDish(l, cart));
    if (line) line.quantity += cart.quantity;
    else ticket.lines.push((line = newLine(cart)));
    quick.show(line, product);
    touch();
  };
  return { quick, pick };
}

// Totals: a quote while the ticket has changes; the order's own amounts once saved.
function ticketQuote({ api, ticket, message, redraw }) {
  let quoting = 0;
  let quoteTimer = null;
  // What the last quote that failed said: an answer arriving later clears only that, never a
  // refusal of a send or a payment shown meanwhile (a slow quote used to wipe it).
  let quoteSaid = null;
  const requote = () => {
    clearTimeout(quoteTimer);
    quoteTimer = setTimeout(runQuote, 120);
  };
  const runQuote = async () => {
    const mine = ++quoting;
    const live = ticket.lines.filter((l) => !l.voided);
    if (!live.length) {
      ticket.quote = null;
      return redraw();
    }
    try {
      const answer = await api.post(paths.orderQuote, { lines: live.map(cartLine) }, { label: t("order.updating_the_total") });
      if (mine !== quoting) return;
      ticket.quote = answer;
      live.forEach((l, i) => {
        if (!l.sent) l.view = answer.lines[i];
      });
      if (quoteSaid !== null && message.textContent === quoteSaid) message.show(null);
      quoteSaid = null;
    } catch (error) {
      if (mine !== quoting) return;
      ticket.quote = null;
      quoteSaid = lineErrors(ticket, error, live);
      message.show(quoteSaid);
    }
    redraw();
  };
  return { requote };
}

// Saving: POST a new order, PUT an existing one's details and unsent lines; the hub's answer
// becomes the ticket.
function ticketSaving({ api, ticket, params, notes, customer, draft, quick, redraw }) {
  const save = async (button) => {
    const { order, table } = ticket;
    if (order && !ticket.dirty) return order;
    const live = ticket.lines.filter((l) => !l.voided);
    if (!live.length) throw new Error(t("order.empty_ticket"));
    const body = { type: order ? order.type : table ? "dine_in" : "takeout", lines: live.map(saveLine) };
    if (body.type === "dine_in") {
      body.tableId = order ? order.tableId : table.id;
      body.covers = ticket.covers;
    }
    const name = customer.value.trim();
    if (body.type !== "dine_in" && name) body.customer = { name };
    if (notes.value.trim()) body.notes = notes.value.trim();
    const saved = order
      ? await api.put(paths.order(order.id), body, { label: t("order.saving_the_order"), button })
      : await api.post(paths.orders(), body, { label: t("order.saving_the_order"), button });
    adopt(saved);
    return saved;
  };
  const adopt = (saved) => {
    quick.hide();
    if (ticket.dirty) {
      // What was saved is the hub's now; the draft of the place it was rung up at goes.
      dropDraft(draft.here());
      if (ticket.table) dropDraft(draftKey({ tableId: ticket.table.id }));
    }
    // A ticket that did not print matters no more once the order is paid or closed.
    if (saved.status !== "open") forgetUnprinted(saved.id);
    ticket.order = saved;
    ticket.dirty = false;
    ticket.quote = null;
    ticket.covers = saved.covers || ticket.covers;
    ticket.lines = saved.items.map(lineFromItem);
    notes.value = saved.notes || "";
    customer.value = (saved.customer && saved.customer.name) || "";
    if (params.get("id") !== saved.id) {
      params.set("id", saved.id);
      params.delete("table");
      history.replaceState({}, "", `/order?${params}`);
    }
    redraw();
  };
  return { save, adopt };
}

// Loading: the menu (kept from the last visit while it is unchanged), the order or the table
// asked for, then the draft kept here.
function ticketLoading({ api, state, ticket, params, message, adopt, restoreDraft, ticketView, menuView }) {
  const menus = keptMenu(state);
  const load = async () => {
    try {
      menus.watch();
      const kept = menus.kept();
      if (!ticket.menu && kept) ticket.menu = kept;
      const id = params.get("id");
      const tableId = params.get("table");
      const [nextMenu, loaded, floor] = await Promise.all([
        ticket.menu ? ticket.menu : api.get(paths.menu, { label: t("common.loading_the_menu") }),
        id ? api.get(paths.order(id), { label: t("order.loading_the_order") }) : null,
        !id && tableId ? api.get(paths.floor, { label: t("order.loading_the_table") }) : null,
      ]);
      keepMenu(nextMenu);
      if (floor) {
        const found = floor.tables.find((t) => t.id === tableId);
        if (found && found.openOrderId) {
          // The table got an order elsewhere meanwhile: a draft rung up for the table joins it.
          if (!readDraft(draftKey({ orderId: found.openOrderId }))) moveDraft(draftKey({ tableId }), draftKey({ orderId: found.openOrderId }));
          return reopen(found.openOrderId);
        }
        ticket.table = found ? { id: found.id, name: found.name } : null;
        if (found) ticket.covers = Math.min(found.seats || 2, 2) || 2;
      }
      if (loaded) {
        if (ticket.dirty && ticket.order) {
          // Someone else changed it (the kitchen, a payment): keep what is typed here, take the
          // kitchen's progress and the amounts.
          ticket.order = loaded;
          for (const l of ticket.lines) {
            const item = l.itemId && loaded.items.find((i) => i.id === l.itemId);
            if (item) Object.assign(l, { kitchenStatus: item.kitchenStatus, paid: item.paid, voided: Boolean(item.voidedAt) });
          }
          ticketView.render();
        } else adopt(loaded);
      } else ticketView.render();
      menuView.render();
      restoreDraft();
    } catch (error) {
      clear(ticketView.element, message, h("button", { onclick: load }, t("common.try_again")));
      message.show(error.message);
    }
  };
  const keepMenu = (fetched) => {
    ticket.menu = fetched;
    menus.keep(fetched);
  };
  const reopen = (id) => {
    params.set("id", id);
    params.delete("table");
    history.replaceState({}, "", `/order?${params}`);
    return load();
  };
  const reloadMenu = async () => {
    if (menus.unchanged(ticket.menu)) return; // nothing changed on the menu since
    try {
      keepMenu(await api.get(paths.menu, { label: t("common.loading_the_menu") }));
      menuView.render();
    } catch {
      // the menu on screen stays; the next change tries again
    }
  };
  return { load, reloadMenu };
}
