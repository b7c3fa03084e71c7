// The interface's start: asks the window host for this PC's role and the hub's address, then
// walks the road every register takes — first start, setup, sign-in, the shift — into the frame
// with its pages. A page at /area is a work area's window instead (the kitchen board).
import { h, clear, busy, messageLine } from "./lib/dom.js";
import { invoke, logError } from "./lib/bridge.js";
import { Api } from "./lib/api.js";
import { setCurrency } from "./lib/money.js";
import { EventStream } from "./lib/events.js";
import { THEME_NAMES, currentTheme, nextTheme } from "./lib/theme.js";
import { startScreen } from "./screens/start.js";
import { setupScreen } from "./screens/setup.js";
import { signInScreen } from "./screens/signin.js";
import { openShiftScreen, currentShiftPage } from "./screens/shift.js";
import { floorPage } from "./screens/floor.js";
import { menuPage } from "./screens/menu.js";
import { areasPage } from "./screens/areas.js";
import { kitchenBoard } from "./screens/kitchen.js";

const root = document.getElementById("root");
const api = new Api();

window.addEventListener("error", (event) => logError("window", event.error || event.message));
window.addEventListener("unhandledrejection", (event) => logError("promise", event.reason));

function show(element) {
  document.body.classList.add("started");
  document.documentElement.classList.add("started");
  clear(root, element);
}

// A wait the person can see, with a way out when it lasts.
function waiting(text) {
  return h("div", { class: "centre" }, h("div", { class: "card stack", role: "status" }, h("h2", {}, text)));
}

// The hub may still be starting when the window opens: keep asking, and say so.
async function connect() {
  for (let attempt = 0; ; attempt++) {
    try {
      return await busy(api.connect(), { label: "Connecting to the hub…" });
    } catch (error) {
      if (attempt === 0) show(waiting("Connecting to the hub…"));
      if (attempt >= 40) {
        const message = messageLine();
        show(h("div", { class: "centre" }, h("div", { class: "card stack" }, h("h2", {}, "The hub does not answer"), message, h("button", { class: "primary", onclick: () => main() }, "Try again"))));
        message.show(error.message);
        return null;
      }
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  }
}

let state = { location: null, shift: null, lastStaffId: null, stream: null };

async function main() {
  try {
    const device = await busy(invoke("get_device"), { label: "Starting…" });
    if (device.role === "unset") return show(startScreen({ onRole: main }));
    if (!(await connect())) return;
    const setup = await api.get("/setup", { label: "Loading…", session: false });
    if (!setup.completed) return show(setupScreen({ api, onDone: main }));
    state.location = setup.location;
    setCurrency(setup.location);
    document.documentElement.lang = setup.location.locale;
    api.onSessionLost = () => signIn();
    if (api.session) {
      try {
        await api.get("/sessions/current", { label: "Loading…" });
      } catch {
        api.setSession(null);
      }
    }
    if (!api.session) return signIn();
    await shiftGate();
  } catch (error) {
    logError("start", error);
    const message = messageLine();
    show(h("div", { class: "centre" }, h("div", { class: "card stack" }, h("h2", {}, "kelpo could not start"), message, h("button", { class: "primary", onclick: () => main() }, "Try again"))));
    message.show(error.message);
  }
}

function signIn() {
  stopStream();
  show(
    signInScreen({
      api,
      restaurant: state.location && state.location.name,
      lastStaffId: state.lastStaffId,
      onSignedIn: () => shiftGate().catch((error) => logError("shift", error)),
    }),
  );
}

async function shiftGate() {
  const current = await api.get("/shifts/current", { label: "Loading the shift…" });
  if (current.shift) {
    state.shift = current.shift;
    return frame();
  }
  show(
    openShiftScreen({
      api,
      staffName: api.session.staff.name,
      onOpened: (shift) => {
        state.shift = shift;
        frame();
      },
    }),
  );
}

const PAGES = [
  { path: "/floor", title: "Floor", make: floorPage },
  { path: "/menu", title: "Menu", make: menuPage },
  { path: "/shift", title: "Shift", make: currentShiftPage },
  { path: "/areas", title: "Kitchen screens", make: areasPage },
];

function stopStream() {
  if (state.stream) state.stream.stop();
  state.stream = null;
}

// The frame: the top bar (pages, who is signed in, live state, lock and sign out) and one page.
function frame() {
  stopStream();
  const content = h("main", { class: "page" });
  const live = h("span", { class: "live", dataset: { test: "live" } }, "Offline");
  const nav = h("nav", {});
  let page = null;

  const go = (path, push = true) => {
    const chosen = PAGES.find((p) => p.path === path) || PAGES[0];
    if (push && location.pathname !== chosen.path) history.pushState({}, "", chosen.path);
    page = chosen.make({ api, state });
    clear(content, page.element);
    for (const b of nav.children) b.setAttribute("aria-current", b.dataset.path === chosen.path ? "page" : "false");
  };
  nav.append(...PAGES.map((p) => h("button", { dataset: { path: p.path }, onclick: () => go(p.path) }, p.title)));
  window.onpopstate = () => go(location.pathname, false);

  // One stream for the register; the page on screen reloads when its topics change, and on
  // every resync.
  let pending = null;
  const reload = () => {
    clearTimeout(pending);
    pending = setTimeout(() => page && page.reload(), 120);
  };
  const stream = new EventStream(api, ["tables", "orders", "menu", "shifts"]).start();
  stream.onEvent((event) => {
    if (page && page.topics.includes(event.topic)) reload();
    if (event.alert && event.alert.kind === "ready") readyAlert(event.alert);
  });
  stream.onResync(reload);
  stream.onState((on) => {
    live.classList.toggle("on", on);
    live.textContent = on ? "Live" : "Offline — reconnecting";
  });
  state.stream = stream;

  const staff = api.session.staff;
  // Lock keeps the page and marks the person's tile for their return; sign out forgets both.
  const leave = async (button, remember) => {
    state.lastStaffId = remember ? staff.id : null;
    try {
      await api.del("/sessions/current", { label: "Signing out…", button });
    } catch {
      // The session ends here either way; the hub lets an unused one expire.
    }
    api.setSession(null);
    signIn();
  };
  const lock = h("button", { dataset: { test: "lock" } }, "Lock");
  lock.addEventListener("click", () => leave(lock, true));
  const signOut = h("button", { dataset: { test: "sign-out" } }, "Sign out");
  signOut.addEventListener("click", () => {
    history.pushState({}, "", "/floor");
    leave(signOut, false);
  });

  const theme = h("button", { dataset: { test: "theme" } }, THEME_NAMES[currentTheme()]);
  theme.addEventListener("click", () => (theme.textContent = THEME_NAMES[nextTheme()]));

  show(
    h(
      "div",
      { class: "frame" },
      h("header", { class: "topbar" }, h("span", { class: "brand" }, "kelpo"), nav, live, h("span", { class: "who", dataset: { test: "who" } }, staff.name), theme, lock, signOut),
      content,
    ),
  );
  go(location.pathname, false);
}

// The kitchen's word that an order is ready, on every register, until it is seen.
function readyAlert(alert) {
  let shelf = document.getElementById("alerts");
  if (!shelf) {
    shelf = h("div", { id: "alerts", role: "status", "aria-live": "assertive" });
    document.body.append(shelf);
  }
  const where = alert.tableName ? ` · ${alert.tableName}` : "";
  const items = (alert.items || []).map((i) => `${i.quantity} × ${i.name}`).join(", ");
  const note = h(
    "button",
    { class: "alert-ready", dataset: { test: "ready-alert", orderId: alert.orderId }, "aria-label": "Dismiss" },
    h("strong", {}, `Order ${alert.orderNumber}${where} is ready`),
    h("span", {}, items),
  );
  note.addEventListener("click", () => note.remove());
  shelf.append(note);
  setTimeout(() => note.remove(), 60000);
}

// A work area's window: its hand-off (from the native host, or left in this origin's storage
// by the register when a browser opened the window) carries the station and a screen session.
async function area() {
  const params = new URLSearchParams(location.search);
  const label = params.get("label") || "area-all";
  let handoff = null;
  try {
    handoff = await invoke("take_area_handoff");
  } catch {
    handoff = null;
  }
  if (!handoff) {
    handoff = localStorage.getItem(`kelpo.handoff.${label}`);
    localStorage.removeItem(`kelpo.handoff.${label}`);
  }
  if (handoff) sessionStorage.setItem("kelpo.area", handoff);
  const saved = sessionStorage.getItem("kelpo.area");
  const message = messageLine();
  if (!saved) {
    show(h("div", { class: "centre" }, h("div", { class: "card" }, h("h1", {}, "Kitchen screen"), h("p", {}, "Open this window from the register: Kitchen screens."))));
    return;
  }
  const { stationId, name, session } = JSON.parse(saved);
  document.title = `kelpo — ${name}`;
  api.useSessionStore(sessionStorage, "kelpo.area.session");
  if (handoff) api.setSession(session);
  api.onSessionLost = () => {
    sessionStorage.removeItem("kelpo.area");
    show(h("div", { class: "centre" }, h("div", { class: "card" }, h("h1", {}, name), h("p", {}, "This screen's session ended. Open it again from the register."))));
  };
  try {
    if (!(await connect())) return;
    const setup = await api.get("/setup", { label: "Loading…", session: false });
    if (setup.location) setCurrency(setup.location);
    show(kitchenBoard({ api, stationId, name }));
  } catch (error) {
    show(h("div", { class: "centre" }, h("div", { class: "card" }, message)));
    message.show(error.message);
  }
}

if (location.pathname === "/area" || location.pathname.startsWith("/area/")) area();
else main();
