// A table's tablet, in the guests' hands: the menu with photos, their order built by taps and
// sent to the waiter as a request, a call for the waiter, the bill, and how far the dishes of
// the table's order are. No staff signs in here; a manager's PIN (asked by the hub on each
// action) moves the tablet to another table or unpairs it. The tablet may not ask the hub for
// quotes, so a line is priced by the menu's own prices and the hub checks it when it is sent.
// This module keeps the guests' state, its draft on this device and its loading; the panes,
// the requests, the manager's dialog and the screen of a refused tablet are in `tablet/`.
import { h, clear, messageLine, showLoadFailure } from "../lib/dom.js";
import { EventStream } from "../lib/events.js";
import { readGuestDraft, writeGuestDraft } from "../lib/drafts.js";
import { closeAllDialogs } from "../components/dialog.js";
import { t, tableLabel } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";
import { useTabletSheet } from "./tablet/sheet.js";
import { menuPane } from "./tablet/menu_pane.js";
import { orderPane, orderedSlot } from "./tablet/guest_order.js";
import { callButton } from "./tablet/requests.js";
import { staffButton } from "./tablet/manager.js";
import { unreachable } from "./tablet/offline_start.js";

export { TABLET_KEY, staffNeededScreen } from "./tablet/staff_needed.js";
export { keepTabletPlace, tabletPlace, tabletWaitingScreen, unreachable } from "./tablet/offline_start.js";

// The restaurant's name heads the tablet; a name too long for two lines is cut with an ellipsis
// on screen and stays whole in the heading's title.
const heading = (restaurant) => {
  const name = restaurant || t("tablet.welcome");
  return h("h1", { title: name }, name);
};

// `restaurant` is the location's name; `onLeft` runs once the tablet is unpaired, `onLost` once
// the hub refuses it. Answers {element, stop}: stop closes the tablet's event stream.
export function tabletScreen({ api, restaurant, onLeft, onLost = () => {} }) {
  useTabletSheet();
  const root = h("div", { class: "tablet", dataset: { screen: "tablet" } });
  const notice = messageLine("info");
  notice.dataset.test = "guest-notice";
  const message = messageLine();
  message.dataset.test = "guest-message";
  const note = h("input", { type: "text", maxlength: "200", placeholder: t("tablet.note_hint"), "aria-label": t("tablet.note_label"), dataset: { test: "guest-note" } });
  // Shown while the tablet cannot reach the restaurant's main register, in the guests' words.
  const offline = h("p", { class: "guest-offline", role: "status", dataset: { test: "guest-offline" }, hidden: true }, t("tablet.offline"));
  const drawOrdered = orderedSlot();

  // What every part of the tablet reads and changes; `table` is {tableId, tableName, order},
  // `cart` the guests' lines not sent yet.
  const guests = {
    api,
    onLeft,
    notice,
    note,
    menu: null,
    table: null,
    categoryId: null,
    cart: [],
    covers: 2,
    // Whether the dishes are open over the menu on a narrow screen.
    cartOpen: false,
    // Set while the tablet unpairs itself: the refusal that follows is its own, not a revocation.
    leaving: false,
    stream: null,
    // The orders this tablet sent that wait for a waiter: a refusal of one is said to the guests.
    awaiting: new Set(),
    render: () => render(),
    refresh: () => refresh(),
    keep: () => keep(),
    ordered: () => drawOrdered(guests.table),
    products: () => new Map((guests.menu ? guests.menu.products : []).map((p) => [p.id, p])),
    say: (text) => {
      message.show(null);
      notice.show(text);
    },
    fail: (error) => {
      if (refused(error)) return;
      notice.show(null);
      if (unreachable(error)) {
        showOffline(true);
        return message.show(error.guestWords || t("tablet.not_sent_offline"));
      }
      message.show(error.message);
    },
  };

  // The hub out of reach: the guests keep their dishes and read that it will work again; once
  // the stream is back the tablet says so.
  let wasOffline = false;
  const showOffline = (on) => {
    offline.hidden = !on;
    if (on) wasOffline = true;
    else if (wasOffline) {
      wasOffline = false;
      message.show(null);
      notice.show(t("tablet.back_online"));
    }
  };

  // The hub stopped accepting this tablet (revoked while guests use it): whichever call or the
  // stream hears it first, guests get the neutral screen at once and never the hub's refusal.
  // A tablet being unpaired here is revoked by its own request, and leaves the hub instead.
  let lostOnce = false;
  const lost = () => {
    if (guests.leaving || lostOnce) return;
    lostOnce = true;
    guests.stream.stop();
    closeAllDialogs();
    onLost();
  };
  const refused = (error) => error.code === "unauthorized";
  api.onDeviceRefused = lost;

  // The unsent dishes survive a reload of the tablet, kept under the table they were chosen at.
  let keptFor = null;
  const keep = () => {
    const { table } = guests;
    if (table && table.tableId && keptFor === table.tableId) writeGuestDraft(table.tableId, { lines: guests.cart, covers: guests.covers, note: note.value });
  };
  const restore = () => {
    const { table } = guests;
    if (!table || !table.tableId || keptFor === table.tableId) return;
    keptFor = table.tableId;
    const draft = readGuestDraft(table.tableId);
    if (!draft) return;
    guests.cart = draft.lines;
    guests.covers = Math.min(50, Math.max(1, Number(draft.covers) || guests.covers));
    note.value = draft.note || "";
  };
  note.addEventListener("input", keep);

  const render = () => {
    restore();
    keep();
    const { table } = guests;
    if (!table || !table.tableId) {
      return clear(
        root,
        h("header", { class: "tablet-head" }, heading(restaurant), staffButton(guests)),
        h("div", { class: "tablet-waiting", dataset: { test: "tablet-unassigned" } }, h("h2", {}, t("tablet.unassigned")), h("p", {}, t("tablet.unassigned_hint"))),
        offline,
        message,
      );
    }
    clear(
      root,
      h("header", { class: "tablet-head" }, heading(restaurant), h("span", { class: "tablet-table", dataset: { test: "tablet-table" } }, tableLabel(table.tableName)), staffButton(guests)),
      h("div", { class: "tablet-body" }, menuPane(guests), orderPane(guests)),
      // The messages stack above the calls, never beside them, so none narrows the other.
      h("footer", { class: "tablet-foot" }, h("div", { class: "tablet-notes" }, offline, notice, message), h("div", { class: "tablet-calls" }, callButton(guests, "call", t("tablet.call_a_waiter"), t("tablet.waiter_coming")), callButton(guests, "bill", t("tablet.ask_bill"), t("tablet.bill_coming")))),
    );
  };

  // --- loading, and keeping up with the table's order
  const refresh = async () => {
    try {
      const before = guests.table;
      guests.table = await api.get(paths.thisDeviceOrder, { label: t("common.loading") });
      const { table } = guests;
      if (before && before.tableId === table.tableId && before.tableName === table.tableName) guests.ordered();
      else render();
    } catch (error) {
      if (refused(error)) return;
      if (unreachable(error)) {
        // The screen the guests have stays, with the state; with none yet, the state alone.
        if (guests.menu) return showOffline(true);
        error.message = t("tablet.offline");
      }
      showLoadFailure(root, error, load);
    }
  };
  // A reload that finds the same menu and table (the stream's first resync, say) redraws only
  // the table's order, so a guest's tap is never lost to a redraw.
  const load = async () => {
    try {
      const [nextMenu, nextTable] = await Promise.all([api.get(paths.menu, { label: t("common.loading_the_menu") }), api.get(paths.thisDeviceOrder, { label: t("common.loading") })]);
      const { menu, table } = guests;
      const same = menu && table && JSON.stringify(nextMenu) === JSON.stringify(menu) && nextTable.tableId === table.tableId && nextTable.tableName === table.tableName;
      [guests.menu, guests.table] = [nextMenu, nextTable];
      if (same) guests.ordered();
      else render();
    } catch (error) {
      if (refused(error)) return;
      if (unreachable(error)) {
        // The screen the guests have stays, with the state; with none yet, the state alone.
        if (guests.menu) return showOffline(true);
        error.message = t("tablet.offline");
      }
      showLoadFailure(root, error, load);
    }
  };
  let pending = null;
  const later = (run) => {
    clearTimeout(pending);
    pending = setTimeout(run, 150);
  };
  const stream = new EventStream(api, ["orders", "service", "menu", "devices"]).start();
  guests.stream = stream;
  stream.onEvent((event) => {
    const answered = event.event === "service_request.accepted" || event.event === "service_request.dismissed";
    if (answered && guests.awaiting.delete(event.id) && event.event === "service_request.dismissed") guests.fail(new Error(t("tablet.order_not_taken")));
    later(event.topic === "menu" ? load : refresh);
  });
  stream.onResync(() => later(load));
  // A moment without the stream (a hub restarting) says nothing; a longer one shows the state.
  let quiet = null;
  stream.onState((connected) => {
    clearTimeout(quiet);
    if (connected) showOffline(false);
    else quiet = setTimeout(() => showOffline(true), 2000);
  });
  stream.onRefused((code) => (code === "revoked" || code === "unauthorized") && lost());

  clear(root, h("p", { class: "muted" }, t("common.loading")));
  load();
  return { element: root, stop: () => stream.stop() };
}
