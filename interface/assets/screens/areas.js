// Work areas: opens one window per kitchen station (or one for all) on this computer. The
// window gets a screen session of its own through the hand-off, so locking the register does
// not blank the kitchen's screen.
import { h, clear, busy, messageLine, showLoadFailure } from "../lib/dom.js";
import { invoke } from "../lib/bridge.js";
import { t } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

// The window host's label for a station: "area-" and the id's letters, digits, "-" and "_".
export function areaLabel(stationId) {
  return "area-" + (stationId === null || stationId === undefined ? "all" : String(stationId).replace(/[^A-Za-z0-9_-]/g, ""));
}

export function areasPage({ api }) {
  const page = h("div", { class: "stack", dataset: { screen: "areas" } });
  const message = messageLine();

  const open = async (station, button) => {
    message.show(null);
    try {
      const stationId = station ? station.id : null;
      const name = station ? station.name : t("floor.all_areas");
      const session = await api.post(paths.screenSession, { stationId }, { label: t("floor.opening_the_window"), button });
      const handoff = JSON.stringify({ stationId, name, session });
      try {
        await busy(invoke("open_area_window", { stationId, title: `kelpo — ${name}`, handoff }), { label: t("floor.opening_the_window"), button });
      } catch {
        // No native windows here (the app runs headless for a browser): the browser opens the
        // area page in a window of its own, and the hand-off waits for it in this origin's
        // storage until that page takes it.
        const label = areaLabel(stationId);
        localStorage.setItem(`kelpo.handoff.${label}`, handoff);
        window.open(`/area?label=${encodeURIComponent(label)}`, label);
      }
    } catch (error) {
      message.show(error.message);
    }
  };

  const load = async () => {
    try {
      const stations = await api.get(paths.stations, { label: t("common.loading_stations") });
      const buttons = stations.map((s) => {
        const b = h("button", { class: "tile", dataset: { stationId: s.id, test: "open-area" } }, h("span", {}, s.name), h("span", { class: "role" }, s.isOpen ? t("common.open") : t("floor.closed")));
        b.addEventListener("click", () => open(s, b));
        return b;
      });
      const all = h("button", { class: "tile", dataset: { test: "open-area-all" } }, h("span", {}, t("floor.all_areas")), h("span", { class: "role" }, t("floor.one_screen")));
      all.addEventListener("click", () => open(null, all));
      clear(page, h("h1", {}, t("common.kitchen_screens")), h("p", { class: "muted" }, t("floor.open_station_screen")), h("div", { class: "tiles" }, buttons, all), message);
    } catch (error) {
      showLoadFailure(page, error, load, message);
    }
  };
  load();
  return { element: page, reload: load, topics: ["menu"] };
}
