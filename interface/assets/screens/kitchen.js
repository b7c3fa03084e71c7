// A work area's window: the kitchen board of one station (or all), live over the event stream.
// A tap moves an item on (new -> preparing -> ready); a ticket's button marks all of it ready.
// Tickets turn amber and red by the station's minutes.
import { h, clear, messageLine } from "../lib/dom.js";
import { EventStream } from "../lib/events.js";

const NEXT = { new: "preparing", preparing: "ready" };
const STATUS_TEXT = { new: "New", preparing: "Preparing", ready: "Ready" };
const CHANGE_TEXT = { remove: "No", extra: "Extra" };
const ORDER_TYPE = { dine_in: "Dine in", takeout: "Takeout", delivery: "Delivery" };

export function kitchenBoard({ api, stationId, name }) {
  const live = h("span", { class: "live", dataset: { test: "live" } }, "Offline");
  const boardEl = h("div", { class: "board", dataset: { test: "board" } });
  const doneEl = h("div", { class: "done-list" });
  const message = messageLine();
  const root = h("div", { dataset: { screen: "kitchen" } }, h("div", { class: "board-head" }, h("h1", {}, name), live), message, boardEl, doneEl);
  let board = { active: [], done: [] };
  let station = null;

  const query = stationId ? `?stationId=${encodeURIComponent(stationId)}` : "";
  const load = async () => {
    try {
      const [next, stations] = await Promise.all([api.get(`/kitchen${query}`, { label: "Loading the board…" }), station ? null : api.get("/stations", { label: "Loading the board…" })]);
      if (stations) station = stations.find((s) => s.id === stationId) || null;
      board = next;
      message.show(null);
      render();
    } catch (error) {
      message.show(error.message);
    }
  };

  const setStatus = async (items, status, button) => {
    try {
      await api.post("/kitchen/items", { itemIds: items.map((i) => i.id), status }, { label: "Saving…", button });
      await load();
    } catch (error) {
      message.show(error.message);
    }
  };

  const render = () => {
    const now = Date.now();
    clear(boardEl, board.active.length ? board.active.map((t) => ticket(t, now)) : h("p", { class: "empty" }, "No tickets. New orders appear here."));
    clear(doneEl, board.done.length ? [h("h2", {}, "Done (last 30 minutes)"), h("div", { class: "board" }, board.done.map((t) => ticket(t, now, true)))] : null);
  };

  const ticket = (t, now, done = false) => {
    const minutes = Math.floor((now - t.sentAt) / 60000);
    const late = station && minutes >= station.lateMinutes;
    const warn = station && !late && minutes >= station.warnMinutes;
    const where = t.tableName ? `Table ${t.tableName}` : t.customerName || ORDER_TYPE[t.type] || t.type;
    const pending = t.items.filter((i) => i.status !== "ready" && !i.voided);
    const allReady = h("button", { class: "primary", dataset: { test: "ticket-ready" } }, "All ready");
    allReady.addEventListener("click", () => setStatus(pending, "ready", allReady));
    return h(
      "article",
      { class: ["ticket", done ? "done" : "", late ? "late" : "", warn ? "warn" : ""].join(" "), dataset: { key: t.key, test: "ticket" } },
      h("header", {}, h("span", {}, `#${t.number} · ${where}${t.added ? " · Added" : ""}`), h("span", {}, done ? "Done" : `${minutes} min`)),
      t.orderNotes ? h("p", { class: "notes" }, t.orderNotes) : null,
      h("ul", {}, t.items.map((i) => itemRow(i, done))),
      !done && pending.length ? h("footer", {}, allReady) : null,
    );
  };

  const itemRow = (item, done) => {
    const changes = item.ingredients.map((c) => `${CHANGE_TEXT[c.change] || c.change} ${c.name}`);
    const details = [...item.modifiers, ...changes, item.notes].filter(Boolean).join(" · ");
    const button = h(
      "button",
      { class: item.voided ? "item voided" : "item", dataset: { itemId: item.id, status: item.status, test: "item" }, disabled: done || item.voided || !NEXT[item.status], "aria-label": `${item.quantity} × ${item.name}: ${STATUS_TEXT[item.status]}` },
      h("span", {}, `${item.quantity} × ${item.name}`),
      details ? h("span", { class: "mods" }, details) : null,
      h("span", { class: "mods" }, item.voided ? "Cancelled" : STATUS_TEXT[item.status]),
    );
    button.addEventListener("click", () => setStatus([item], NEXT[item.status], button));
    return h("li", {}, button);
  };

  // Every order change may touch this board; a burst of events is one reload.
  let pendingReload = null;
  const soon = () => {
    clearTimeout(pendingReload);
    pendingReload = setTimeout(load, 120);
  };
  const stream = new EventStream(api, ["orders", "menu"]).start();
  stream.onEvent(soon);
  stream.onResync(soon);
  stream.onState((on) => {
    live.classList.toggle("on", on);
    live.textContent = on ? "Live" : "Offline — reconnecting";
  });
  setInterval(render, 30000); // ages and colours move with the clock
  load();
  return root;
}
