// The register's frame around its pages, and the kitchen's ready alerts shown on it.
import { h, clear } from "../lib/dom.js";
import { EventStream } from "../lib/events.js";
import { show } from "../lib/shell.js";
import { THEME_NAMES, currentTheme, nextTheme } from "../lib/theme.js";
import { currentShiftPage } from "./shift.js";
import { floorPage } from "./floor.js";
import { menuPage } from "./menu.js";
import { areasPage } from "./areas.js";
import { orderPage } from "./order.js";
import { ordersPage } from "./orders.js";
import { officePage, officeAllowed } from "./office/office.js";
import { requestsPage, pendingCount } from "./requests.js";
import { can } from "../lib/can.js";
import { shiftBanner } from "../components/shift_banner.js";
import { foldingBar } from "../components/bar_fold.js";
import { tone, soundSwitch } from "../lib/tone.js";
import { t } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

// Titles are text keys, read when the bar is drawn.
const PAGES = [
  { path: "/floor", title: "common.floor", make: floorPage },
  { path: "/menu", title: "common.menu", make: menuPage },
  { path: "/shift", title: "frame.shift", make: currentShiftPage },
  { path: "/areas", title: "common.kitchen_screens", make: areasPage, allowed: (api) => can(api, "use_kitchen") },
  { path: "/order", title: "frame.new_order", make: orderPage },
  { path: "/orders", title: "common.orders", make: ordersPage },
];
PAGES.push({ path: "/office", title: "frame.back_office", make: officePage, allowed: officeAllowed });
PAGES.push({ path: "/requests", title: "common.requests", make: requestsPage, allowed: (api) => can(api, "take_orders") });

// The frame: the top bar (pages, who is signed in, live state, theme, lock and sign out) and
// one page. `onLeave` runs once the person locked or signed out. Answers the frame's event
// stream, which the caller stops when the frame goes.
export function frame({ api, state, onLeave }) {
  const content = h("main", { class: "page" });
  const box = h("div", { class: "frame" });
  const live = h("span", { class: "live", dataset: { test: "live" } }, t("common.offline"));
  const nav = h("nav", {});
  let page = null;

  // A page with unsent work asks before it goes (the order screen keeps its draft).
  const go = async (path, push = true) => {
    if (page && page.beforeLeave) await page.beforeLeave();
    const chosen = PAGES.find((p) => p.path === path) || PAGES[0];
    if (push && location.pathname !== chosen.path) history.pushState({}, "", chosen.path);
    page = chosen.make({ api, state });
    clear(content, page.element);
    // The order screen fills the window below the bar instead of scrolling as a whole.
    box.classList.toggle("fills", chosen.path === "/order");
    for (const b of nav.children) b.setAttribute("aria-current", b.dataset.path === chosen.path ? "page" : "false");
  };
  // A page opens another with its query (the order screen: /order?table=…).
  state.open = (url) => {
    if (location.pathname + location.search !== url) history.pushState({}, "", url);
    go(new URL(url, location.origin).pathname, false);
  };
  // A page's button in the bar opens that page afresh: "New order" from an open order starts a
  // new one rather than showing the same order again.
  nav.addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (button && button.dataset.path === location.pathname && location.search) history.pushState({}, "", button.dataset.path);
  }, true);
  nav.append(...PAGES.map((p) => h("button", { dataset: { path: p.path }, onclick: () => go(p.path) }, t(p.title))));
  // A page the signed-in role cannot use is not offered (the hub refuses its calls anyway).
  for (const p of PAGES) if (p.allowed && !p.allowed(api)) nav.querySelector(`[data-path="${p.path}"]`).hidden = true;
  window.onpopstate = () => go(location.pathname, false);
  let fitBar = () => {};
  const { recount, stop: stopCounting } = inboxBadge(api, nav, () => fitBar());
  recount();
  const noShift = shiftBanner({ api, onOpen: () => state.openShift() });
  noShift.check();

  // One stream for the register; the page on screen reloads when its topics change, and on
  // every resync.
  let pending = null;
  const reload = () => {
    clearTimeout(pending);
    pending = setTimeout(() => page && page.reload(), 120);
  };
  const readyOnce = readyDishes();
  const stream = new EventStream(api, ["tables", "orders", "menu", "shifts", "service"]).start();
  stream.onEvent((event) => {
    if (page && page.topics.includes(event.topic)) reload();
    if (event.alert && event.alert.kind === "ready") {
      const fresh = readyOnce.fresh(event.alert, event.data);
      if (fresh) {
        readyAlert(fresh);
        tone("ready");
      }
    }
    if (event.alert && event.alert.kind !== "ready" && can(api, "take_orders")) tone("request");
    if (/^(service_request|online_order)\./.test(event.event || "")) recount();
    if (event.topic === "shifts") noShift.check();
  });
  stream.onResync(reload);
  stream.onResync(() => recount());
  // The state's words change the bar's width, so the bar fits itself again; once the hub is back,
  // the page reloads as on a resync, so what failed while it was away (a total, a load) clears
  // by itself.
  let wasOn = null;
  stream.onState((on) => {
    live.classList.toggle("on", on);
    live.textContent = on ? t("common.live") : t("common.offline_reconnecting");
    fitBar();
    if (on && wasOn === false) reload();
    wasOn = on;
  });

  const staff = api.session.staff;
  // Lock keeps the page and marks the person's tile for their return; sign out forgets both.
  const leave = async (button, remember) => {
    if (page && page.beforeLeave) await page.beforeLeave();
    state.lastStaffId = remember ? staff.id : null;
    stopCounting(); // a count asked after this would carry a session that is ending
    noShift.stop();
    folding.stop();
    try {
      await api.del(paths.currentSession, { label: t("frame.signing_out"), button });
    } catch {
      // The session ends here either way; the hub lets an unused one expire.
    }
    api.setSession(null);
    onLeave();
  };
  const lock = h("button", { dataset: { test: "lock" } }, t("frame.lock"));
  lock.addEventListener("click", () => leave(lock, true));
  const signOut = h("button", { dataset: { test: "sign-out" } }, t("frame.sign_out"));
  signOut.addEventListener("click", () => {
    history.pushState({}, "", "/floor");
    leave(signOut, false);
  });

  const theme = h("button", { dataset: { test: "theme" } }, THEME_NAMES()[currentTheme()]);
  theme.addEventListener("click", () => (theme.textContent = THEME_NAMES()[nextTheme()]));

  const who = h("span", { class: "who", dataset: { test: "who" } }, staff.name);
  const sound = soundSwitch(h);
  const bar = h("header", { class: "topbar" }, h("span", { class: "brand" }, "kelpo"), nav, live, who, sound, theme, lock, signOut);
  box.append(h("div", { class: "frame-head" }, bar, noShift.element), content);
  show(box);
  // Requests and the live state never fold; the pages fold from the least used.
  const pageButton = (path) => nav.querySelector(`[data-path="${path}"]`);
  const folding = foldingBar(bar, [theme, sound, who, pageButton("/areas"), pageButton("/office"), pageButton("/shift"), pageButton("/menu"), pageButton("/orders"), signOut, lock, pageButton("/floor")]);
  fitBar = folding.fit;
  fitBar();
  go(location.pathname, false);
  return stream;
}

// The Requests button carries how many guests and online orders wait for an answer. Answers
// {recount, stop}: recount asks again shortly (several asks in a row ask once); stop ends it.
function inboxBadge(api, nav, onChange) {
  const button = nav.querySelector('[data-path="/requests"]');
  if (!button || button.hidden) return { recount: () => {}, stop: () => {} };
  const badge = h("span", { class: "badge count", dataset: { test: "requests-count" }, hidden: true });
  button.append(badge);
  let asking = null;
  let stopped = false;
  const stop = () => {
    stopped = true;
    clearTimeout(asking);
  };
  const recount = () => {
    if (stopped) return;
    clearTimeout(asking);
    asking = setTimeout(async () => {
      try {
        const count = await pendingCount(api);
        badge.textContent = String(count);
        badge.hidden = count === 0;
        onChange();
      } catch {
        // the badge keeps its last count; the next event asks again
      }
    }, 150);
  };
  return { recount, stop };
}

// Each dish is said ready once: a dish the kitchen marks ready again (undone, then ready) has
// been said already. Answers the alert with only its dishes not said before, or null when none
// is left. The event's items carry the dishes' ids in the alert's order; an alert without them
// is said as it is.
export function readyDishes() {
  const said = new Set();
  return {
    fresh(alert, data) {
      const ids = ((data && data.items) || []).map((i) => i && i.id);
      const items = alert.items || [];
      if (ids.length !== items.length || ids.some((id) => !id)) return alert;
      const left = items.filter((item, i) => !said.has(ids[i]));
      for (const id of ids) said.add(id);
      return left.length ? { ...alert, items: left } : null;
    },
  };
}

// At most this many alerts show at once; the oldest gives way to a new one.
const MOST_ALERTS = 3;

// The kitchen's word that an order is ready, on every register, until it is seen. The shelf
// sits over the menu's side, never over the ticket's actions.
function readyAlert(alert) {
  let shelf = document.getElementById("alerts");
  if (!shelf) {
    shelf = h("div", { id: "alerts", role: "status", "aria-live": "assertive" });
    document.body.append(shelf);
  }
  // The alert names the dishes that are ready: one of four ready is not the order ready.
  const where = alert.tableName ? ` · ${alert.tableName}` : "";
  const items = (alert.items || []).map((i) => `${i.quantity} × ${i.name}`).join(", ");
  const note = h(
    "button",
    { class: "alert-ready", dataset: { test: "ready-alert", orderId: alert.orderId }, "aria-label": t("frame.ready_dismiss", { items }) },
    h("strong", {}, t("frame.ready_items", { items })),
    h("span", {}, t("frame.order_where", { number: alert.orderNumber, where })),
  );
  note.addEventListener("click", () => note.remove());
  shelf.append(note);
  while (shelf.children.length > MOST_ALERTS) shelf.firstElementChild.remove();
  setTimeout(() => note.remove(), 60000);
}
