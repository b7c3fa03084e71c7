import { h, messageLine } from "../lib/dom.js";
import { invoke } from "../lib/bridge.js";
import { setCurrency } from "../lib/money.js";
import { setPlace } from "../lib/zone.js";
import { show, connect } from "../lib/shell.js";
import { kitchenBoard } from "./kitchen.js";
import { t, setLanguage } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

// A work area's window: its hand-off (from the native host, or left in this origin's storage
// by the register when a browser opened the window) carries the station and a screen session.
export async function areaWindow(api) {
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
    show(h("div", { class: "centre" }, h("div", { class: "card" }, h("h1", {}, t("floor.kitchen_screen")), h("p", {}, t("floor.window_from_register")))));
    return;
  }
  const { stationId, name, session } = JSON.parse(saved);
  document.title = `kelpo — ${name}`;
  api.useSessionStore(sessionStorage, "kelpo.area.session");
  if (handoff) api.setSession(session);
  api.onSessionLost = () => {
    sessionStorage.removeItem("kelpo.area");
    show(h("div", { class: "centre" }, h("div", { class: "card" }, h("h1", {}, name), h("p", {}, t("floor.screen_session_ended")))));
  };
  try {
    if (!(await connect(api, () => areaWindow(api)))) return;
    const setup = await api.get(paths.setup, { label: t("common.loading"), session: false });
    if (setup.location) setCurrency(setup.location);
    if (setup.location) setPlace(setup.location);
    if (setup.location) setLanguage(setup.location.locale);
    show(kitchenBoard({ api, stationId, name }));
  } catch (error) {
    show(h("div", { class: "centre" }, h("div", { class: "card" }, message)));
    message.show(error.message);
  }
}
