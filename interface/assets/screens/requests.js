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

const KIND = { order: "Order", call: "Call for a waiter", bill: "Wants the bill" };

// How long ago, in the staff's words ("just now", "4 min ago", "1 h 5 min ago").
export function agoText(ms, now) {
  const minutes = Math.floor(Math.max(0, now - ms) / 60000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min ago`;
}

// The inbox's size for the frame's badge: pending guest requests plus pending pre-orders.
export async function pendingCount(api) {
  const [requests, online] = await Promise.all([api.get("/service-requests?status=pending", { label: "Checking requests…" }), api.get("/online-orders", { label: "Checking online orders…" })]);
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
      h("h1", {}, "Requests"),
      message,
      h("section", { class: "stack", dataset: { test: "service-requests" } }, h("h2", {}, "From the tables"), requests.length ? h("div", { class: "request-list" }, requests.map((r) => requestCard(r, now))) : h("p", { class: "empty" }, "No guest is waiting.")),
      h(
        "section",
        { class: "stack", dataset: { test: "online-orders" } },
        h("h2", {}, "Online orders"),
        online.enabled ? null : h("p", { class: "muted small" }, "Kelpo Online is off: no new online orders come in."),
        pendingOnline.length ? h("div", { class: "request-list" }, pendingOnline.map((o) => onlineCard(o, now))) : h("p", { class: "empty" }, "No online order is waiting."),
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
    const items = r.items.map((i) => h("li", {}, `${i.quantity} × ${i.name}`, i.modifiers.length || i.ingredients.length ? h("span", { class: "mods" }, [...i.modifiers, ...i.ingredients.map((g) => `${g.change === "remove" ? "No" : "Extra"} ${g.name}`)].join(", ")) : null, i.notes ? h("span", { class: "mods note" }, i.notes) : null));
    const buttons =
      r.kind === "order"
        ? [act("Accept and send", "accept-send", (b) => acceptAndSend(r, b), "primary"), act("Look it over", "accept-open", (b) => acceptAndOpen(r, b)), act("Dismiss", "dismiss", (b) => dismiss(r, b))]
        : [act("Done", "accept", (b) => api.post(`/service-requests/${r.id}/accept`, undefined, { label: "Saving…", button: b }), "primary"), act("Dismiss", "dismiss", (b) => dismiss(r, b))];
    return h(
      "article",
      { class: `request-card ${r.kind}`, dataset: { test: "service-request", requestId: r.id, kind: r.kind } },
      h("header", { class: "row" }, h("strong", { class: "grow" }, `${r.tableName} · ${KIND[r.kind] || r.kind}`), h("span", { class: "muted small" }, agoText(r.createdAt, now))),
      items.length ? h("ul", { class: "request-items" }, items) : null,
      r.covers ? h("p", { class: "muted small" }, `${r.covers} guests`) : null,
      r.note ? h("p", { class: "note" }, `“${r.note}”`) : null,
      h("div", { class: "row actions" }, buttons),
    );
  };

  const acceptAndSend = async (r, button) => {
    const accepted = await api.post(`/service-requests/${r.id}/accept`, undefined, { label: "Adding to the table's order…", button });
    if (!accepted.order || accepted.request.sent) return toast(`${r.tableName}: sent to the kitchen`, { test: "sent" });
    let result;
    try {
      result = await stockGate(api, (headers, confirmLowStock) => api.post(`/orders/${accepted.order.id}/send`, { confirmLowStock }, { label: "Sending to the kitchen…", button, headers }));
    } catch (error) {
      toast(`${r.tableName}: added to order ${accepted.order.number}, not sent yet`, { kind: "warn", test: "not-sent" });
      throw error;
    }
    for (const e of result.printErrors || []) toast(`${e.printerName}: ${e.message}`, { kind: "warn", test: "print-error" });
    toast(`Order ${result.order.number} sent to the kitchen`, { test: "sent" });
  };

  const acceptAndOpen = async (r, button) => {
    const accepted = await api.post(`/service-requests/${r.id}/accept`, undefined, { label: "Adding to the table's order…", button });
    if (accepted.order && state.open) state.open(`/order?id=${encodeURIComponent(accepted.order.id)}`);
  };

  const dismiss = (r, button) => api.post(`/service-requests/${r.id}/dismiss`, undefined, { label: "Dismissing…", button });

  // --- online pre-orders
  const onlineCard = (o, now) => {
    const when = o.pickupAt ? `pick up at ${formatWhen(o.pickupAt)}` : "as soon as possible";
    return h(
      "article",
      { class: "request-card online", dataset: { test: "online-order", onlineId: o.id } },
      h("header", { class: "row" }, h("strong", { class: "grow" }, `#${o.number} · ${o.customer.name}`), h("span", { class: "muted small" }, agoText(o.receivedAt, now))),
      h("p", { class: "small" }, `${when}${o.customer.phone ? ` · ${o.customer.phone}` : ""}`),
      h("ul", { class: "request-items" }, o.lines.map((l) => h("li", {}, `${l.quantity} × ${l.name || "…"}`, l.notes ? h("span", { class: "mods note" }, l.notes) : null))),
      o.notes ? h("p", { class: "note" }, `“${o.notes}”`) : null,
      h("div", { class: "row" }, h("span", { class: "grow" }, "Total the guest saw"), h("strong", { dataset: { test: "online-total" } }, formatMoney(o.totalCents))),
      h("div", { class: "row actions" }, act("Accept", "online-accept", (b) => acceptOnline(o, b), "primary"), act("Reject", "online-reject", () => rejectDialog(api, o))),
    );
  };

  const answeredRow = (o) =>
    h("li", { dataset: { test: "online-answered", onlineId: o.id } }, `#${o.number} · ${o.customer.name} · `, o.status === "accepted" ? "Accepted" : o.status === "rejected" ? `Rejected: ${o.rejectReason || ""}` : "Cancelled by the guest");

  const acceptOnline = async (o, button) => {
    const accept = (force) => api.post(`/online-orders/${o.id}/accept`, { force }, { label: "Accepting…", button });
    try {
      await accept(false);
    } catch (error) {
      if (error.code !== "online_order_price_changed") throw error;
      const yes = await confirmDialog({ title: "The price changed", test: "price-changed", text: `${error.message}. Accept it at the register's prices?`, yes: "Accept anyway" });
      if (!yes) throw Object.assign(new Error("Cancelled"), { cancelled: true });
      await accept(true);
    }
    toast(`Online order #${o.number} accepted`, { test: "online-accepted" });
  };

  const load = async () => {
    try {
      [requests, online] = await Promise.all([api.get("/service-requests?status=pending", { label: "Loading requests…" }), api.get("/online-orders", { label: "Loading online orders…" })]);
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
    const input = h("input", { type: "text", maxlength: "200", placeholder: "Tell the guest why", dataset: { test: "reason" } });
    const chips = h("div", { class: "chips" }, ["We're too busy right now", "We're closing soon", "A dish ran out"].map((c) => h("button", { type: "button", class: "choice-chip", onclick: () => (input.value = c) }, c)));
    const form = h("form", { class: "stack", novalidate: true }, field("Reason", input, "reason"), chips);
    const submit = h("button", { type: "button", class: "primary danger-fill", dataset: { test: "reject-submit" } }, "Reject the order");
    const dialog = openDialog({ title: `Reject #${order.number}`, test: "reject-dialog", body: [form], actions: [submit], onClose: () => (done ? resolve() : reject(Object.assign(new Error("Cancelled"), { cancelled: true }))) });
    const send = async (event) => {
      if (event) event.preventDefault();
      dialog.message.show(null);
      clearFieldErrors(form);
      try {
        await api.post(`/online-orders/${order.id}/reject`, { reason: input.value }, { label: "Rejecting…", button: submit });
        done = true;
        toast(`Online order #${order.number} rejected`, { test: "online-rejected" });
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
