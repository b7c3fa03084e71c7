// A work area's window: the kitchen board of one station (or all), live over the event stream.
// A tap moves an item on (new -> preparing -> ready), and a ready one back to preparing; a
// ticket's button marks all of it ready. Open tickets turn amber and red by their own station's
// minutes (on the "All areas" board too); a done ticket never does. A new ticket sounds a tone.
import { h, clear, messageLine } from "../lib/dom.js";
import { EventStream } from "../lib/events.js";
import { tone, soundSwitch } from "../lib/tone.js";
import { changeText, t, tableLabel, wordsWhenDrawn } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

const NEXT = { new: "preparing", preparing: "ready", ready: "preparing" };
const STATUS_TEXT = wordsWhenDrawn(() => ({ new: t("common.new"), preparing: t("common.preparing"), ready: t("common.ready") }));
const CHANGES = new Set(["remove", "extra"]);
const ORDER_TYPE = wordsWhenDrawn(() => ({ dine_in: t("kitchen.dine_in"), takeout: t("kitchen.takeout"), delivery: t("common.delivery") }));

export function kitchenBoard({ api, stationId, name }) {
  const live = h("span", { class: "live", dataset: { test: "live" } }, t("common.offline"));
  const boardEl = h("div", { class: "board", dataset: { test: "board" } });
  const doneEl = h("div", { class: "done-list" });
  const message = messageLine();
  const root = h("div", { dataset: { screen: "kitchen" } }, h("div", { class: "board-head" }, h("h1", {}, name), soundSwitch(h), live), message, boardEl, doneEl);
  let board = { active: [], done: [] };
  let stations = null; // id -> station, for each ticket's minutes
  let seen = null; // the keys of the tickets already on the board; null before the first load

  const query = stationId ? { stationId } : null;
  const load = async () => {
    try {
      const [next, list] = await Promise.all([api.get(paths.kitchen(query), { label: t("kitchen.loading_the_board") }), stations ? null : api.get(paths.stations, { label: t("kitchen.loading_the_board") })]);
      if (list) stations = new Map(list.map((s) => [s.id, s]));
      const fresh = next.active.filter((t) => seen && !seen.has(t.key));
      seen = new Set([...next.active, ...next.done].map((t) => t.key));
      if (fresh.length) tone("ticket");
      board = next;
      message.show(null);
      render();
    } catch (error) {
      message.show(error.message);
    }
  };

  const setStatus = async (items, status, button) => {
    try {
      await api.post(paths.kitchenItems, { itemIds: items.map((i) => i.id), status }, { label: t("common.saving"), button });
      await load();
    } catch (error) {
      message.show(error.message);
    }
  };

  const render = () => {
    const now = Date.now();
    clear(boardEl, board.active.length ? board.active.map((t) => ticket(t, now)) : h("p", { class: "empty" }, t("kitchen.no_tickets")));
    clear(doneEl, board.done.length ? [h("h2", {}, t("kitchen.done_last_30_minutes")), h("div", { class: "board" }, board.done.map((t) => ticket(t, now, true)))] : null);
  };

  const ticket = (tk, now, done = false) => {
    const minutes = Math.floor((now - tk.sentAt) / 60000);
    const station = stations && (stations.get(tk.stationId) || stations.get(stationId));
    const late = !done && station && minutes >= station.lateMinutes;
    const warn = !done && station && !late && minutes >= station.warnMinutes;
    const where = tk.tableName ? tableLabel(tk.tableName) : tk.customerName || ORDER_TYPE()[tk.type] || tk.type;
    const pending = tk.items.filter((i) => i.status !== "ready" && !i.voided);
    const allReady = h("button", { class: "primary", dataset: { test: "ticket-ready" } }, t("kitchen.all_ready"));
    allReady.addEventListener("click", () => setStatus(pending, "ready", allReady));
    return h(
      "article",
      { class: ["ticket", done ? "done" : "", late ? "late" : "", warn ? "warn" : ""].join(" "), dataset: { key: tk.key, test: "ticket" } },
      h("header", {}, h("span", {}, `#${tk.number} · ${where}${tk.added ? t("kitchen.added_suffix") : ""}`), h("span", {}, done ? t("common.done") : t("kitchen.minutes", { n: minutes }))),
      tk.orderNotes ? h("p", { class: "notes" }, tk.orderNotes) : null,
      h("ul", {}, tk.items.map((i) => itemRow(i, done))),
      !done && pending.length ? h("footer", {}, allReady) : null,
    );
  };

  const itemRow = (item, done) => {
    // Removals and notes (an allergy, often) stand out; picks read at the dish's own size.
    const details = [
      ...item.modifiers.map((m) => h("span", {}, m)),
      ...item.ingredients.map((c) => h("strong", { class: `change ${c.change}` }, CHANGES.has(c.change) ? changeText(c.change, c.name) : `${c.change} ${c.name}`)),
      item.notes ? h("strong", { class: "note" }, item.notes) : null,
    ].filter(Boolean);
    const undo = item.status === "ready";
    const button = h(
      "button",
      { class: item.voided ? "item voided" : "item", dataset: { itemId: item.id, status: item.status, test: "item" }, disabled: item.voided || (done && !undo), "aria-label": `${item.quantity} × ${item.name}: ${STATUS_TEXT()[item.status]}${undo ? t("kitchen.tap_to_undo") : ""}` },
      h("span", {}, `${item.quantity} × ${item.name}`),
      details.length ? h("span", { class: "mods details" }, details.flatMap((d, i) => (i ? [" · ", d] : [d]))) : null,
      h("span", { class: "mods" }, item.voided ? t("kitchen.cancelled_item") : STATUS_TEXT()[item.status]),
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
  // A work area's amber and red minutes arrive as menu events: the board reads its work areas
  // again, so an open board follows the change without a reload.
  const fresh = () => {
    stations = null;
    soon();
  };
  stream.onEvent((event) => (event.topic === "menu" ? fresh() : soon()));
  stream.onResync(fresh);
  stream.onState((on) => {
    live.classList.toggle("on", on);
    live.textContent = on ? t("common.live") : t("common.offline_reconnecting");
  });
  setInterval(render, 30000); // ages and colours move with the clock
  load();
  return root;
}
