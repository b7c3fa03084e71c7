// The register's inbox: what guests asked for from their table's tablet (an order, a waiter, the
// bill) and the online pre-orders waiting for an answer. An order request is accepted into the
// table's order and sent to the kitchen at one tap (or opened to look it over first); a call or
// a bill is marked done; anything may be dismissed. A pre-order is accepted, or rejected with a
// reason the guest sees. Kept live by the frame's event stream.
import { h, clear, messageLine, showLoadFailure } from "../lib/dom.js";
import { formatMoney } from "../lib/money.js";
import { field, showFieldErrors, clearFieldErrors } from "../lib/forms.js";
import { openDialog, confirmDialog } from "../components/dialog.js";
import { stockGate } from "../components/stock_gate.js";
import { toast } from "../components/toast.js";
import { formatWhen } from "../lib/zone.js";
import { changeText, t, tn, wordsWhenDrawn } from "../lib/i18n.js";
import { printFailureText } from "../lib/print_failures.js";
import { sentText } from "../lib/sent_areas.js";
import { keepUnprinted } from "../lib/unprinted.js";
import { lineFromItem, saveLine } from "../lib/order_lines.js";
import { paths } from "../lib/paths.js";

const KIND = wordsWhenDrawn(() => ({ order: t("inbox.order"), call: t("inbox.waiter_call"), bill: t("inbox.wants_the_bill") }));

// How long ago, in the staff's words ("just now", "4 min ago", "1 h 5 min ago").
export function agoText(ms, now) {
  const minutes = Math.floor(Math.max(0, now - ms) / 60000);
  if (minutes < 1) return t("inbox.just_now");
  if (minutes < 60) return t("inbox.min_ago", { n: minutes });
  return t("inbox.h_min_ago", { h: Math.floor(minutes / 60), m: minutes % 60 });
}

// The inbox's size for the frame's badge: pending guest requests plus pending pre-orders.
export async function pendingCount(api) {
  const [requests, online] = await Promise.all([api.get(paths.serviceRequests({ status: "pending" }), { label: t("inbox.checking_requests") }), api.get(paths.onlineOrders, { label: t("inbox.checking_online_orders") })]);
  return requests.length + online.orders.filter((o) => o.status === "pending").length;
}

export function requestsPage({ api, state }) {
  const page = h("div", { class: "stack", dataset: { screen: "requests" } });
  const message = messageLine();
  let requests = [];
  let online = { enabled: false, orders: [] };

  const render = () => {
    const now = Date.now();
    const pendingOnline = online.orders.filter((o) => o.status === "pending");
    const answered = online.orders.filter((o) => o.status !== "pending");
    clear(
      page,
      h("h1", {}, t("common.requests")),
      message,
      h("section", { class: "stack", dataset: { test: "service-requests" } }, h("h2", {}, t("inbox.from_the_tables")), requests.length ? h("div", { class: "request-list" }, requests.map((r) => requestCard(r, now))) : h("p", { class: "empty" }, t("inbox.no_guest_waiting"))),
      h(
        "section",
        { class: "stack", dataset: { test: "online-orders" } },
        h("h2", {}, t("inbox.online_orders")),
        online.enabled ? null : h("p", { class: "muted small" }, t("inbox.online_off")),
        pendingOnline.length ? h("div", { class: "request-list" }, pendingOnline.map((o) => onlineCard(o, now))) : h("p", { class: "empty" }, t("inbox.no_online_waiting")),
        answered.length ? h("ul", { class: "list muted" }, answered.map(answeredRow)) : null,
      ),
    );
  };

  const act = (text, test, run, cls = "") => {
    const b = h("button", { type: "button", class: cls, dataset: { test } }, text);
    b.addEventListener("click", async () => {
      message.show(null);
      try {
        await run(b);
      } catch (error) {
        if (!error.cancelled) message.show(error.message);
      }
      load();
    });
    return b;
  };

  // --- guests' requests
  const requestCard = (r, now) => {
    const items = r.items.map((i) => h("li", {}, `${i.quantity} × ${i.name}`, i.modifiers.length || i.ingredients.length ? h("span", { class: "mods" }, [...i.modifiers, ...i.ingredients.map((g) => changeText(g.change, g.name))].join(", ")) : null, i.notes ? h("span", { class: "mods note" }, i.notes) : null));
    const buttons =
      r.kind === "order"
        ? [act(t("inbox.accept_and_send"), "accept-send", (b) => acceptAndSend(r, b), "primary"), act(t("inbox.look_it_over"), "accept-open", (b) => acceptAndOpen(r, b)), act(t("inbox.dismiss"), "dismiss", (b) => dismiss(r, b))]
        : [act(t("common.done"), "accept", (b) => api.post(paths.serviceRequestAccept(r.id), undefined, { label: t("common.saving"), button: b }), "primary"), act(t("inbox.dismiss"), "dismiss", (b) => dismiss(r, b))];
    return h(
      "article",
      { class: `request-card ${r.kind}`, dataset: { test: "service-request", requestId: r.id, kind: r.kind } },
      h("header", { class: "row" }, h("strong", { class: "grow" }, `${r.tableName} · ${KIND()[r.kind] || r.kind}`), h("span", { class: "muted small" }, agoText(r.createdAt, now))),
      items.length ? h("ul", { class: "request-items" }, items) : null,
      r.covers ? h("p", { class: "muted small" }, tn("inbox.n_guests", r.covers)) : null,
      r.note ? h("p", { class: "note guest-note", dataset: { test: "request-note" } }, `“${r.note}”`) : null,
      r.note && r.kind === "order" ? h("p", { class: "muted small" }, t("inbox.note_to_order")) : null,
      h("div", { class: "row actions" }, buttons),
    );
  };

  // The guest's note (allergies, often) is kept on the request alone; the register copies it
  // into the order's notes, so it reaches the kitchen's board and ticket.
  const carryNote = async (r, accepted, button) => {
    if (!r.note || !accepted.order) return accepted.order;
    const order = accepted.order;
    if ((order.notes || "").includes(r.note)) return order;
    const body = { type: order.type, notes: [order.notes, r.note].filter(Boolean).join(" · ").slice(0, 500), lines: order.items.filter((i) => !i.voidedAt).map((i) => saveLine(lineFromItem(i))) };
    if (order.type === "dine_in") Object.assign(body, { tableId: order.tableId, covers: order.covers });
    else if (order.customer) body.customer = order.customer;
    return api.put(paths.order(order.id), body, { label: t("inbox.adding_note"), button });
  };

  const acceptAndSend = async (r, button) => {
    const accepted = await api.post(paths.serviceRequestAccept(r.id), undefined, { label: t("inbox.adding_to_order"), button });
    if (accepted.order && !accepted.request.sent) accepted.order = await carryNote(r, accepted, button);
    if (!accepted.order || accepted.request.sent) return toast(t("inbox.table_sent", { table: r.tableName }), { test: "sent" });
    let result;
    try {
      result = await stockGate(api, (headers, confirmLowStock) => api.post(paths.orderSend(accepted.order.id), { confirmLowStock }, { label: t("common.sending_to_kitchen"), button, headers }));
    } catch (error) {
      toast(t("inbox.table_added", { table: r.tableName, number: accepted.order.number }), { kind: "warn", test: "not-sent" });
      throw error;
    }
    // Each failed print in words, with the work areas that did not get their ticket, said
    // instead of the success and kept on the order's lines and its table.
    const failed = result.printErrors || [];
    const [stations, printers] = await Promise.all([
      api.get(paths.stations, { label: t("common.loading_stations") }).catch(() => []),
      failed.length ? api.get(paths.printers, { label: t("printers.loading_the_printers") }).catch(() => []) : [],
    ]);
    if (!failed.length) return toast(sentText(result, stations), { test: "sent" });
    keepUnprinted(result, stations, printers);
    for (const e of failed) toast(printFailureText(e, stations), { kind: "warn", test: "print-error" });
  };

  const acceptAndOpen = async (r, button) => {
    const accepted = await api.post(paths.serviceRequestAccept(r.id), undefined, { label: t("inbox.adding_to_order"), button });
    if (accepted.order && !accepted.request.sent) await carryNote(r, accepted, button);
    if (accepted.order && state.open) state.open(`/order?id=${encodeURIComponent(accepted.order.id)}`);
  };

  // A guests' order thrown away cannot be had back: asked first, with keeping it the answer an
  // Enter gives. A call or a bill answered in person goes at once.
  const dismiss = async (r, button) => {
    if (r.kind === "order") {
      const yes = await confirmDialog({ title: t("inbox.dismiss_order_q", { table: r.tableName }), text: t("inbox.dismiss_order_text"), yes: t("inbox.dismiss_order_yes"), no: t("inbox.keep_order"), danger: true, test: "dismiss-confirm" });
      if (!yes) throw Object.assign(new Error("Cancelled"), { cancelled: true });
    }
    return api.post(paths.serviceRequestDismiss(r.id), undefined, { label: t("inbox.dismissing"), button });
  };

  // --- online pre-orders
  const onlineCard = (o, now) => {
    const when = o.pickupAt ? t("inbox.pick_up_at", { when: formatWhen(o.pickupAt) }) : t("inbox.asap");
    return h(
      "article",
      { class: "request-card online", dataset: { test: "online-order", onlineId: o.id } },
      h("header", { class: "row" }, h("strong", { class: "grow" }, `#${o.number} · ${o.customer.name}`), h("span", { class: "muted small" }, agoText(o.receivedAt, now))),
      h("p", { class: "small" }, `${when}${o.customer.phone ? ` · ${o.customer.phone}` : ""}`),
      h("ul", { class: "request-items" }, o.lines.map((l) => h("li", {}, `${l.quantity} × ${l.name || "…"}`, l.notes ? h("span", { class: "mods note" }, l.notes) : null))),
      o.notes ? h("p", { class: "note" }, `“${o.notes}”`) : null,
      h("div", { class: "row" }, h("span", { class: "grow" }, t("inbox.total_seen")), h("strong", { dataset: { test: "online-total" } }, formatMoney(o.totalCents))),
      h("div", { class: "row actions" }, act(t("inbox.accept"), "online-accept", (b) => acceptOnline(o, b), "primary"), act(t("inbox.reject"), "online-reject", () => rejectDialog(api, o))),
    );
  };

  const answeredRow = (o) =>
    h("li", { dataset: { test: "online-answered", onlineId: o.id } }, `#${o.number} · ${o.customer.name} · `, o.status === "accepted" ? t("inbox.accepted") : o.status === "rejected" ? t("inbox.rejected_reason", { reason: o.rejectReason || "" }) : t("inbox.guest_cancelled"));

  const acceptOnline = async (o, button) => {
    const accept = (force) => api.post(paths.onlineOrderAccept(o.id), { force }, { label: t("inbox.accepting"), button });
    try {
      await accept(false);
    } catch (error) {
      if (error.code !== "online_order_price_changed") throw error;
      const yes = await confirmDialog({ title: t("inbox.the_price_changed"), test: "price-changed", text: t("inbox.price_changed_q", { message: error.message }), yes: t("inbox.accept_anyway") });
      if (!yes) throw Object.assign(new Error("Cancelled"), { cancelled: true });
      await accept(true);
    }
    toast(t("inbox.online_accepted", { number: o.number }), { test: "online-accepted" });
  };

  const load = async () => {
    try {
      [requests, online] = await Promise.all([api.get(paths.serviceRequests({ status: "pending" }), { label: t("inbox.loading_requests") }), api.get(paths.onlineOrders, { label: t("inbox.loading_online_orders") })]);
      render();
    } catch (error) {
      showLoadFailure(page, error, load);
    }
  };
  load();
  return { element: page, reload: load, topics: ["service", "orders"] };
}

// The reason the guest will read; a tap on a common one fills it in.
function rejectDialog(api, order) {
  return new Promise((resolve, reject) => {
    let done = false;
    const input = h("input", { type: "text", maxlength: "200", placeholder: t("inbox.tell_why"), dataset: { test: "reason" } });
    const chips = h("div", { class: "chips" }, [t("inbox.too_busy"), t("inbox.closing_soon"), t("inbox.dish_ran_out")].map((c) => h("button", { type: "button", class: "choice-chip", onclick: () => (input.value = c) }, c)));
    const form = h("form", { class: "stack", novalidate: true }, field(t("common.reason"), input, "reason"), chips);
    const submit = h("button", { type: "button", class: "primary danger-fill", dataset: { test: "reject-submit" } }, t("inbox.reject_the_order"));
    // A rejection reaches the guest and cannot be taken back: the question opens on its way out.
    const keep = h("button", { type: "button", dataset: { test: "reject-cancel" } }, t("common.cancel"));
    const dialog = openDialog({ title: t("inbox.reject_n", { number: order.number }), test: "reject-dialog", body: [form], actions: [keep, submit], safe: keep, onClose: () => (done ? resolve() : reject(Object.assign(new Error("Cancelled"), { cancelled: true }))) });
    keep.addEventListener("click", dialog.close);
    const send = async (event) => {
      if (event) event.preventDefault();
      dialog.message.show(null);
      clearFieldErrors(form);
      try {
        await api.post(paths.onlineOrderReject(order.id), { reason: input.value }, { label: t("inbox.rejecting"), button: submit });
        done = true;
        toast(t("inbox.online_rejected", { number: order.number }), { test: "online-rejected" });
        dialog.close();
      } catch (error) {
        const loose = error.fields && error.fields.size ? showFieldErrors(form, error.fields) : [];
        dialog.message.show([error.message, ...loose].join(" · "));
      }
    };
    form.addEventListener("submit", send);
    submit.addEventListener("click", send);
  });
}
