// The back office: the manager's and owner's pages, one section at a time (menu, inventory,
// shifts, reports, staff, devices; printers, backups, plugins and updates for the owner). Only the
// sections the signed-in role may use are offered; the chosen one stays in the address (?s=) so
// a reload or the back button returns to it.
import { h, clear } from "../../lib/dom.js";
import { can, canAny } from "../../lib/can.js";
import { EventStream } from "../../lib/events.js";
import { t } from "../../lib/i18n.js";
import { menuSection } from "./menu_admin.js";
import { floorSection } from "./floor_admin.js";
import { inventorySection } from "./inventory.js";
import { shiftsSection } from "./shifts_admin.js";
import { reportsSection } from "./reports.js";
import { staffSection } from "./staff.js";
import { devicesSection } from "./devices.js";
import { backupsSection } from "./backups.js";
import { printersSection } from "./printers.js";
import { pluginsSection } from "./plugins.js";
import { updatesSection } from "./updates.js";

const SECTIONS = [
  { key: "menu", title: "office.menu", may: ["manage_menu"], make: menuSection },
  { key: "floor", title: "office.floor", may: ["manage_menu"], make: floorSection },
  { key: "inventory", title: "office.inventory", may: ["manage_inventory"], make: inventorySection },
  { key: "shifts", title: "office.shifts", may: ["close_shift"], make: shiftsSection },
  { key: "reports", title: "office.reports", may: ["view_reports"], make: reportsSection },
  { key: "staff", title: "office.staff", may: ["manage_staff", "view_reports"], make: staffSection },
  { key: "devices", title: "office.devices", may: ["manage_staff"], make: devicesSection },
  { key: "printers", title: "office.printers", may: ["manage_settings"], make: printersSection },
  { key: "backups", title: "office.backups", may: ["manage_settings"], make: backupsSection },
  { key: "plugins", title: "office.plugins", may: ["manage_settings"], make: pluginsSection },
  { key: "updates", title: "office.updates", may: ["manage_settings"], make: updatesSection },
];

// Whether the frame offers the back office to this person at all.
export function officeAllowed(api) {
  return SECTIONS.some((s) => canAny(api, s.may));
}

// The page's own sheet, added once; the shared sheet stays the register's.
function useSheet() {
  if (document.getElementById("office-sheet")) return;
  document.head.append(h("link", { id: "office-sheet", rel: "stylesheet", href: "/assets/office.css" }));
}

export function officePage({ api, state }) {
  useSheet();
  const allowed = SECTIONS.filter((s) => canAny(api, s.may));
  const body = h("div", { class: "office-body" });
  const tabs = h("nav", { class: "office-tabs", "aria-label": t("office.label") });
  let current = null;

  const open = (key) => {
    const section = allowed.find((s) => s.key === key) || allowed[0];
    if (!section) return clear(body, h("p", { class: "empty" }, t("office.no_pages")));
    const url = `${location.pathname}?s=${section.key}`;
    if (location.pathname + location.search !== url) history.replaceState({}, "", url);
    for (const b of tabs.children) b.setAttribute("aria-current", b.dataset.section === section.key ? "page" : "false");
    current = section.make({ api, state, can: (p) => can(api, p) });
    // The frame names the section's node by its key, for the sheet's and the roads' selectors.
    current.element.dataset.section = section.key;
    clear(body, current.element);
  };
  tabs.append(...allowed.map((s) => h("button", { dataset: { section: s.key }, onclick: () => open(s.key) }, t(s.title))));
  open(new URLSearchParams(location.search).get("s"));

  const element = h("div", { class: "office", dataset: { screen: "office" } }, tabs, body);
  followChanges(api, element, () => current);
  // The frame reloads its page on every resync of the event stream; only sections that show
  // live state (today's figures, devices online) follow it, so nobody's half-typed form is lost.
  return { element, reload: () => current && current.live && current.reload(), topics: [] };
}

// The back office's own event stream, for the topics the register's frame does not carry
// (stock, staff, devices): the section on screen refreshes when one of its topics changes, and
// on every resync. The stream ends once the page has left the document.
function followChanges(api, element, section) {
  const topics = ["inventory", "menu", "staff", "devices", "tables"];
  const stream = new EventStream(api, topics);
  let pending = null;
  const refresh = () => {
    clearTimeout(pending);
    pending = setTimeout(() => {
      const s = section();
      if (s && s.refresh) s.refresh();
    }, 120);
  };
  stream.onEvent((event) => {
    const s = section();
    if (s && s.refresh && (s.topics || []).includes(event.topic)) refresh();
  });
  stream.onResync(refresh);
  let shown = false;
  const watch = new MutationObserver(() => {
    if (element.isConnected) shown = true;
    else if (shown) {
      watch.disconnect();
      clearTimeout(pending);
      stream.stop();
    }
  });
  watch.observe(document.body, { childList: true, subtree: true });
  stream.start();
}
